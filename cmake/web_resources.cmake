# Writes QRC: a Qt resource collection of every file under DIST, compressed, under the prefix "/web".
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(entries "")
foreach(f IN LISTS files)
    string(APPEND entries "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
endforeach()
file(WRITE "${QRC}" "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/web\">\n${entries}</qresource>\n</RCC>\n")
