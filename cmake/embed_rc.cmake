# Writes a C++ source that holds a resource script's text and registers it with the simulated machine.
#   cmake -DSCRIPT=<file.rc> -DOUT=<file.cpp> -P embed_rc.cmake
file(READ ${SCRIPT} text)
get_filename_component(name ${SCRIPT} NAME)
string(FIND "${text}" ")dorvorc\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds the text that ends the embedded script")
endif()
file(WRITE ${OUT}.tmp
"// Generated from ${name}: its text, registered with the simulated machine when the program starts.
#include \"platform/sim/ui/resource_script.h\"

namespace {
[[maybe_unused]] const bool registered = plat::sim::RegisterResourceScript(\"${name}\", R\"dorvorc(${text})dorvorc\");
}  // namespace
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
