// Installation settings.
//
// Each workstation keeps the suite's per-installation settings as named text
// values under a few keys of the settings store (platform/settings_store.h):
//
//   "\Software\Titan\Btrieve\Aliases\CVWIN"   "PhysicalName": data directory
//   "\Software\Titan\Btrieve\Aliases\CVWMAS"  "PhysicalName": remote data
//   "\Software\Titan\Btrieve\Aliases\CVMNGR"  "PhysicalName": manager data
//   "\Software\Halvard\Corvanta\Host"         user settings ("EntryMode" ...)
//   "\Software\Halvard\Corvanta\Remote"       remote printers
//
// The two programs read them with their own rules: ReadSetting is the
// billing generator's, ReadSettingV the budget phases program's. A value that
// does not exist reads as empty text; a key that does not exist, or a store
// that cannot be read, shows an information box and reads as empty text.
// Nothing here ever stops a program.
#ifndef RECORDS_INSTALL_SETTINGS_H
#define RECORDS_INSTALL_SETTINGS_H

#include <string>

namespace cv {

inline constexpr char kDataAliasKey[] = "\\Software\\Titan\\Btrieve\\Aliases\\CVWIN";
inline constexpr char kRemoteAliasKey[] = "\\Software\\Titan\\Btrieve\\Aliases\\CVWMAS";
inline constexpr char kManagerAliasKey[] = "\\Software\\Titan\\Btrieve\\Aliases\\CVMNGR";
inline constexpr char kHostSettingsKey[] = "\\Software\\Halvard\\Corvanta\\Host";
inline constexpr char kRemoteSettingsKey[] = "\\Software\\Halvard\\Corvanta\\Remote";
// The record manager's settings: "LockLimit" (multiple-record locks one
// program may hold), "BusyWaitMs" (how long a writer waits for a busy store),
// "Backend" ("sqlite" or "postgres") and "PgConnection" (the database
// server's libpq connection string, for "postgres"). Read when the engine is
// loaded.
inline constexpr char kRecordManagerKey[] = "\\Software\\Halvard\\Corvanta\\RecordManager";

// Billing generator. With `alias`: a name beginning "CMDATA" reads
// "PhysicalName" of the manager alias, any other name that value of the data
// alias (CVWIN). Without: the name under the host key. A key that does not
// open shows "Unable to read the '<value>' value from the registry at this
// time.\r\rPlease call Halvard, Inc. for assistance." (information, OK).
std::string ReadSetting(const std::string& name, bool alias);

// Budget phases program. With `alias`: "REMOTE..." reads "PhysicalName" of
// the remote alias, "CMDATA..." that of the manager alias, any other name
// the name itself under the data alias. Without: "REMOTE..." and
// "APRINTER..." read "AuditPrinter", "BPRINTER..." "BatchPrinter" and
// "PRINTEROPTS..." "BatchPrintOptions" under the remote key; any other name
// the name itself under the host key.
std::string ReadSettingV(const std::string& name, bool alias);

// Budget phases program. "REMOTEPhysicalName" stores the data directory
// (with "Descripton" := "REMOTE Mode"); a name with "PRINTER" from its
// second character stores a remote printer value ("A...": "AuditPrinter",
// "P...": "BatchPrintOptions", else "BatchPrinter"); any other name is
// stored under the host key. True when stored; on failure an information
// box says why and the result is false.
bool WriteSetting(const std::string& name, const std::string& value);

}  // namespace cv

#endif  // RECORDS_INSTALL_SETTINGS_H
