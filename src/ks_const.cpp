/*
 * Holds the fixed opening text, with CRLF line ends, that WriteBody puts before the numbered
 * objects.
 */
#include "ks_const.h"

namespace ks {

const std::string_view HeaderText =
    "// --- Kestrin X2/X3 v00.14.xml galaxy map scene made by Kestrin ---\r\n"
    "VER: 3;\r\n"
    "P 0; B -1; N Camera01; c { 0x0808; 0; 0; -19818; 0; 0; 32; 0.000000; 1.570796; -1; -1; } // "
    "0\r\n";

} // namespace ks
