// std::string's members that the standard library's headers leave to the
// library itself (newer releases keep a few out of line, such as
// _M_replace_cold), instantiated here for the kit's programs, which link no
// prebuilt C++ library (kit_runtime.cpp says why). An explicit instantiation
// defines every member, compiled like the rest of the kit for the i586; the
// linker keeps the ones that are called.
#include <string>

template class std::basic_string<char>;
