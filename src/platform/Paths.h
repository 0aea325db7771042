#pragma once
// Where the program finds its data and where it writes its own state. Nothing else
// in the code base hard-codes these locations.
//
// Read-only data (skin/, Lang/, Base.dat defaults, devconf.xml, html templates) lives
// beside the program: the folder of the executable or one of its parents in a build
// tree, or <prefix>/share/quillmar when installed. QUILLMAR_RESOURCE_DIR overrides it.
//
// What the program writes lives in the user's folders:
//   configuration  $XDG_CONFIG_HOME/quillmar  (~/.config/quillmar)       Base.dat, QuillmarIphone.ini
//   data           $XDG_DATA_HOME/quillmar    (~/.local/share/quillmar)  Dat/ImageCache
//   state          $XDG_STATE_HOME/quillmar   (~/.local/state/quillmar)  RunInfo.txt, log.txt
//   cache          $XDG_CACHE_HOME/quillmar   (~/.cache/quillmar)        thumbnails (remade when deleted)
// QUILLMAR_HOME=<dir> puts them under <dir>/config, <dir>/data, <dir>/state and <dir>/cache
// (tests point it at a temporary folder).
//
// The functions read the environment on every call and create nothing; callers create
// the folders they write into (ensureDir).
#include <filesystem>
#include <string>

namespace quillmar::platform {

namespace fs = std::filesystem;

fs::path executablePath();       // this program's file, empty if unknown
fs::path resourceDir();          // read-only data folder (holds Lang/ and skin/)
fs::path configDir();            // user configuration folder
fs::path userDataDir();          // user data folder
fs::path stateDir();             // logs and run information
fs::path cacheDir();             // what can be made again (thumbnails)
fs::path homeDir();              // $HOME (or the user database entry)
fs::path documentsDir();         // $XDG_DOCUMENTS_DIR, ~/Documents if present, else home
fs::path appDataDir();           // the platform's application-data folder ($XDG_DATA_HOME or ~/.local/share)

// Named locations.
fs::path langDir();              // resourceDir()/Lang
fs::path skinDir();              // resourceDir()/skin
fs::path htmlTemplateDir();      // resourceDir()/skin/html/templates
fs::path deleteFlagImage();      // resourceDir()/skin/html/DeleteFlag.png
fs::path baseSettingsDefaults(); // resourceDir()/Lang/Base.dat (shipped defaults, read-only)
fs::path baseSettingsFile();     // configDir()/Base.dat (the user's overrides, written by the language switch)
fs::path userSettingsFile();     // configDir()/QuillmarIphone.ini
fs::path versionConfigFile(const std::string& brand);  // resourceDir()/Lang/<brand>/VerCfg.txt
fs::path imageCacheDir();        // userDataDir()/Dat/ImageCache
fs::path runInfoFile();          // stateDir()/RunInfo.txt
fs::path crashLogFile();         // stateDir()/log.txt

// Creates the folder with its missing parents; false (and no exception) on failure.
bool ensureDir(const fs::path& dir);

}  // namespace quillmar::platform
