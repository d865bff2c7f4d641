// The command line of dorvocfg: one run, one action. The arguments are joined into one command text, the
// options are found in it, the keyword=value pair is split off and what remains names the printer
// instance; the run then lists, shows, sets the default printer or changes one setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings_record.h"

// The capacity of the command text, the keyword, the value and the printer name, terminator included.
constexpr size_t CFG_TEXT_CAPACITY = 260;

// Process-wide state of the run.
extern bool cfg_Quiet;                               // "-silent": the messages are left out
extern char16_t cfg_PrinterName[CFG_TEXT_CAPACITY];  // the printer instance the run works on
extern PrinterSettings cfg_Settings;                 // its settings, loaded for -show and for a pair

// Exit codes of the run.
constexpr int CFG_EXIT_DONE = 0;
constexpr int CFG_EXIT_OTHER = 1;

// Runs one command line (the program's name first) and returns the exit code.
int cfg_Run(const std::vector<std::u16string>& args);

// The command text (CFG_TEXT_CAPACITY): a space and an argument for each argument after the program's
// name; what does not fit is cut off.
void cfg_JoinArguments(int count, const char16_t* const* arguments, char16_t* commandText);

// True when the option occurs in the text (ASCII letters compared without case); every occurrence is
// then deleted from it.
bool cfg_TakeOption(char16_t* text, const char16_t* option);

// Splits the pair off the end of the text: the value is all after the last "=", the keyword the word that
// ends there and holds a ".", and the text keeps what stands before the keyword (trimmed). False when the
// text holds no pair; the text may have been cut at the "=" then. keyword and value: CFG_TEXT_CAPACITY.
bool cfg_SplitKeyValue(char16_t* text, char16_t* keyword, char16_t* value);

// The printer is installed and its driver's data file name holds "dorvo".
bool cfg_IsOurPrinter(const char16_t* name);
// The same test, telling a printer that is not ours (none of that name, another maker's) from one that
// cannot be told: the spooler did not answer its opening (other than with "no such printer") or the
// reading of its driver's description.
enum class CfgOwnership { kOurs, kNotOurs, kUnknown };
CfgOwnership cfg_PrinterOwnership(const char16_t* name);
// A printer of that name is installed, ours or not (letter case ignored).
bool cfg_PrinterExists(const char16_t* name);

// The local printers and connections at level 2 (EnumPrintersW), into a zero-filled buffer of the size
// the spooler asks for plus spare bytes; *size is the buffer's size, *returned the records in it. When the
// list grows between the question for its size and its fetch (another program added a printer), it is
// fetched again with the size then told, up to three times.
enum class CfgPrinterList { kListed, kNoMemory, kFailed };
CfgPrinterList cfg_EnumPrinters(uint32_t spare, std::unique_ptr<uint8_t[]>* buffer, uint32_t* size,
                                uint32_t* returned);

// The last printer of ours that a command line named, kept in "dorvocfg.ini" of the per-user product
// folder. name: CFG_TEXT_CAPACITY; empty when nothing is stored.
void cfg_LoadLastPrinter(char16_t* name);
void cfg_SaveLastPrinter(const char16_t* name);
