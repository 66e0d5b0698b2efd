# Compiles the page tree into the executable.
#
# Run in script mode:
#   cmake -DUI_DIR=... -DBUNDLE_DIR=... -DOUT_DIR=... -DSETTINGS=... -DQRCODE=... -DOBJ_FORMAT=elf|pe -P embed.cmake
#
# The page's scripts js/api.js and js/app.js are the bundles in BUNDLE_DIR (built
# from the modules under UI_DIR/src/ by cmake/bundle-page.mjs); src/ itself is not
# served. Text files (.html, .css, .js) get their @OSTRAKIT_*@ tokens replaced by
# the build settings and are written to OUT_DIR/tree. Every file is then pulled
# into the object file with .incbin, so the program never reads its page from
# disk, and a table maps the served path ("/index.html") to its bytes.
cmake_minimum_required(VERSION 3.25)

include(${SETTINGS})

set(tree "${OUT_DIR}/tree")
file(REMOVE_RECURSE "${tree}")
file(MAKE_DIRECTORY "${tree}")

file(GLOB_RECURSE files RELATIVE "${UI_DIR}" "${UI_DIR}/*")
list(SORT files)

set(served "")        # relative served paths
set(sources "")       # absolute files to embed, parallel to served

function(substitute_into src dst)
  file(READ "${src}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${dst}" "${text}")
endfunction()

foreach(rel IN LISTS files)
  if(rel MATCHES "(^|/)\\." OR rel MATCHES "^src/")
    continue()
  endif()
  get_filename_component(ext "${rel}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  if(ext STREQUAL ".html" OR ext STREQUAL ".css" OR ext STREQUAL ".js")
    get_filename_component(dir "${tree}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    substitute_into("${UI_DIR}/${rel}" "${tree}/${rel}")
    list(APPEND sources "${tree}/${rel}")
  else()
    list(APPEND sources "${UI_DIR}/${rel}")
  endif()
  list(APPEND served "${rel}")
endforeach()

foreach(rel IN ITEMS js/api.js js/app.js)
  if(NOT EXISTS "${BUNDLE_DIR}/${rel}")
    message(FATAL_ERROR "page bundle missing: ${BUNDLE_DIR}/${rel} (cmake/bundle-page.mjs)")
  endif()
  if(rel IN_LIST served)
    message(FATAL_ERROR "the page tree holds ${rel} of its own; it is built from src/")
  endif()
  file(MAKE_DIRECTORY "${tree}/js")
  substitute_into("${BUNDLE_DIR}/${rel}" "${tree}/${rel}")
  list(APPEND served "${rel}")
  list(APPEND sources "${tree}/${rel}")
endforeach()

if(QRCODE)
  if(NOT EXISTS "${QRCODE}")
    message(FATAL_ERROR "QR library missing: ${QRCODE} (run npm ci)")
  endif()
  list(APPEND served "js/qrcode.min.js")
  list(APPEND sources "${QRCODE}")
endif()

if(OBJ_FORMAT STREQUAL "pe")
  set(section ".section .rdata,\"dr\"")
else()
  set(section ".section .rodata")
endif()

set(asm "/* Generated: the embedded page tree. */\n${section}\n")
set(cpp "// Generated: the table of the embedded page tree.\n#include \"service/embedded.h\"\n\n")
set(table "")
list(LENGTH served count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET served ${i} rel)
  list(GET sources ${i} src)
  if(rel MATCHES "[\"\\\\]")
    message(FATAL_ERROR "unsupported file name in the page tree: ${rel}")
  endif()
  string(APPEND asm "  .balign 16\n  .globl ostrakit_embed_${i}\nostrakit_embed_${i}:\n  .incbin \"${src}\"\n  .globl ostrakit_embed_${i}_end\nostrakit_embed_${i}_end:\n")
  string(APPEND cpp "extern \"C\" const unsigned char ostrakit_embed_${i}[], ostrakit_embed_${i}_end[];\n")
  string(APPEND table "    {\"/${rel}\", {reinterpret_cast<const char*>(ostrakit_embed_${i}), static_cast<std::size_t>(ostrakit_embed_${i}_end - ostrakit_embed_${i})}},\n")
endforeach()
if(NOT OBJ_FORMAT STREQUAL "pe")
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
endif()

string(APPEND cpp "\nnamespace {\nconst embeddedFile kFiles[] = {\n${table}};\n}\n\nstd::span<const embeddedFile> embeddedFiles() { return kFiles; }\n")

file(WRITE "${OUT_DIR}/embedded_tree.S" "${asm}")
file(WRITE "${OUT_DIR}/embedded_tree.cpp" "${cpp}")
