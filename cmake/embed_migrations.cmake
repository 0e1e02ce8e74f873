# Writes OUTPUT: a C++ source holding the exact bytes of every migrations/NNNN_description.sql, in version order.
file(GLOB sql_files "${MIGRATIONS_DIR}/*.sql")
list(SORT sql_files)
set(arrays "")
set(entries "")
foreach(path IN LISTS sql_files)
    get_filename_component(name "${path}" NAME_WE)
    string(REGEX MATCH "^([0-9]+)_(.+)$" matched "${name}")
    if(NOT matched)
        message(FATAL_ERROR "migration file name must be NNNN_description.sql: ${path}")
    endif()
    math(EXPR version "${CMAKE_MATCH_1}")
    string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "const char sql_${version}[] = {${bytes}};\n")
    string(APPEND entries "    {${version}, \"${description}\", {sql_${version}, ${size}}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from migrations/*.sql at build time; do not edit.
#include \"db/migrations.h\"

namespace tirvel::db {
namespace {
${arrays}
const EmbeddedMigration all[] = {
${entries}};
}  // namespace

std::span<const EmbeddedMigration> embedded_migrations() { return all; }

}  // namespace tirvel::db
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
