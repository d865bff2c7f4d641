// Text of the machine tool: how it shows device modes, file contents and Win32 errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machinetool {

// "error 1796 (no port monitor provides the port)".
std::string ErrorText(uint32_t error);

// The lines that show a DEVMODEW with its private bytes (bytes as the spooler keeps them), each
// starting with indent.
std::vector<std::string> DevModeLines(const std::vector<uint8_t>& devMode, const std::string& indent);

// "DM_ORIENTATION | DM_PAPERSIZE"; empty for no known bit.
std::string FieldNames(uint32_t fields);

// The lines that show a file's content: text as text (ANSI or UTF-16 with a byte-order mark), anything
// else as a hexadecimal dump of its first bytes.
std::vector<std::string> ContentLines(const std::string& bytes, const std::string& indent);

}  // namespace machinetool
