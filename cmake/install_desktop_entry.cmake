# Run at install time: installs ENTRY (the desktop entry, "Exec=tirvel") as DATADIR/applications/tirvel.desktop with
# the program named by its installed path, which the prefix given to "cmake --install" decides. KDE Plasma lists the
# session's windows (for the full-screen hold) only to a program that a desktop entry names by its path.
file(READ "${ENTRY}" entry)
string(REPLACE "\nExec=tirvel\n" "\nExec=${CMAKE_INSTALL_PREFIX}/${BINDIR}/tirvel\n" named "${entry}")
if(named STREQUAL entry)
    message(FATAL_ERROR "${ENTRY} has no line Exec=tirvel")
endif()
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications/tirvel.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${named}")
