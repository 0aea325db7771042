/*
 * Makes an encrypted backup readable for this run: keys come from an existing key file, or are
 * derived from a password taken from a file, the environment or a terminal prompt, and are then
 * remembered for the backup, so a later call for it returns 0 without asking again. Each failure
 * is explained on stderr under the caller's `who` and yields 2.
 */
#include "cli/backup_password.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backup/BackupProperties.h"
#include "backup/BackupUnlock.h"
#include "platform/Terminal.h"

namespace quillmar::cli {

namespace {

namespace fs = std::filesystem;
using namespace quillmar::backup;

constexpr int kPromptTries = 3;
constexpr uintmax_t kMaxPasswordFileBytes = 64 * 1024;

// A password wiped when it goes out of scope.
struct Password {
    std::string text;
    // OPENSSL_cleanse overwrites the string's current bytes in place before the string frees them.
    ~Password() { OPENSSL_cleanse(text.data(), text.size()); }
};

void tellEncrypted(const char* who, const std::string& backup) {
    std::fprintf(stderr,
                 "%s: %s: This backup is encrypted. Give its password with --password-file FILE or the "
                 "environment variable %s, type it at the prompt on a terminal, or give a saved key with "
                 "--key-file FILE.\n",
                 who, backup.c_str(), kPasswordVariable);
}

int tellStatus(const char* who, const std::string& backup, const UnlockResult& r) {
    std::fprintf(stderr, "%s: %s: %s%s%s\n", who, backup.c_str(), unlockStatusText(r.status),
                 r.problem.empty() ? "" : " ", r.problem.c_str());
    return 2;
}

// Key derivation takes seconds: a percentage on stderr when it is a terminal.
UnlockResult derive(const std::string& backup, const std::string& password) {
    const bool show = quillmar::platform::isTerminal(stderr);
    // shown holds the last percent printed, so the line is redrawn only when the whole percent
    // changes; still -1 afterwards, it means no line needs ending.
    int shown = -1;
    UnlockResult r = unlockBackup(backup, password, [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100);
        if (!show || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\rUnlocking the backup: %3d%%", percent);
        std::fflush(stderr);
    });
    if (show && shown >= 0) std::fprintf(stderr, "\n");
    return r;
}

// Reached only after a password unlock; a --key-file seen here did not exist or could not be
// checked, so the derived key is saved there, and a failed save only warns.
void keep(const std::string& backup, const BackupAccess& options, const UnlockResult& r, const char* who) {
    rememberBackupKeys(backup, r.keys);
    if (options.keyFile.empty()) return;
    if (saveKeyFile(options.keyFile, *r.keys))
        std::fprintf(stderr, "%s: key saved to %s\n", who, options.keyFile.c_str());
    else
        std::fprintf(stderr, "%s: warning: %s %s\n", who, unlockStatusText(UnlockStatus::KeyFileWriteFailed),
                     options.keyFile.c_str());
}

}  // namespace

int unlockIfEncrypted(const std::string& backup, const BackupAccess& options, const char* who) {
    // Once a backup's keys are remembered, the key, password and prompt options are not looked at
    // again.
    if (!IsEncryptedBackup(backup) || rememberedBackupKeys(backup)) return 0;
    std::error_code ec;
    // An error from exists counts as absent, so the path falls through to the password and may
    // later be written.
    if (!options.keyFile.empty() && fs::exists(options.keyFile, ec)) {
        UnlockResult r = unlockWithKeyFile(backup, options.keyFile);
        if (!r.ok()) return tellStatus(who, backup, r);
        rememberBackupKeys(backup, r.keys);
        return 0;
    }
    Password password;
    if (!options.passwordFile.empty()) {
        std::optional<std::string> text = ReadSmallFile(options.passwordFile, kMaxPasswordFileBytes);
        if (!text) {
            std::fprintf(stderr, "%s: the password file %s cannot be read\n", who, options.passwordFile.c_str());
            return 2;
        }
        // Only the first line counts: "secret\r\n" gives "secret"; the full copy read from the
        // file is wiped next.
        password.text = text->substr(0, text->find_first_of("\r\n"));
        OPENSSL_cleanse(text->data(), text->size());
    } else if (const char* env = std::getenv(kPasswordVariable); env && *env) {
        password.text = env;
    } else if (quillmar::platform::isTerminal(stdin)) {
        // Each prompt derives at once; a wrong or empty password is reported and asked again, any
        // other failure ends the command, and a failed read stops asking early.
        for (int attempt = 1; attempt <= kPromptTries; ++attempt) {
            if (!quillmar::platform::readSecretLine("Backup password: ", password.text)) break;
            UnlockResult r = derive(backup, password.text);
            if (r.ok()) {
                keep(backup, options, r, who);
                return 0;
            }
            if (r.status != UnlockStatus::WrongPassword && r.status != UnlockStatus::EmptyPassword)
                return tellStatus(who, backup, r);
            std::fprintf(stderr, "%s\n", unlockStatusText(r.status));
        }
        tellEncrypted(who, backup);
        return 2;
    } else {
        tellEncrypted(who, backup);
        return 2;
    }
    // A password from the file or the environment gets a single try.
    UnlockResult r = derive(backup, password.text);
    if (!r.ok()) return tellStatus(who, backup, r);
    keep(backup, options, r, who);
    return 0;
}

}  // namespace quillmar::cli
