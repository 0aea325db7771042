/*
 * Tests the reading of encrypted backups at each level, checking each step against expected bytes
 * and statuses. The levels are chunked PBKDF2 compared with OpenSSL, AES key wrap, whole-file
 * decryption, keybag parsing, unlocking by password or key file, and the file index, which hands
 * out decrypted copies. Unlocking alone does not open the index: the keys must be remembered with
 * rememberBackupKeys before CFileListDB::Open. Without them Open returns 0 and reports Locked. The
 * fixture points QUILLMAR_HOME at a per-test folder and forgets remembered keys before and after
 * each test, so no test sees another's keys or stores. phone() writes one fixed set of entries,
 * and the index tests compare decrypted copies with those bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "backup/BackupCrypto.h"
#include "backup/BackupUnlock.h"
#include "backup/DecryptedStore.h"
#include "backup/FileKeyArchive.h"
#include "backup/FileListDB.h"
#include "backup/Keybag.h"
#include "backup/TestDirs.h"
#include "demo/BackupBuilder.h"
#include "demo/BackupEncryptor.h"
#include "records/TextConv.h"
#include "demo/PlistWriter.h"

namespace fs = std::filesystem;
using namespace quillmar::backup;
using namespace quillmar::demo;

namespace {

// A fresh folder under the "encrypted" group, named per test.
fs::path freshDir(const std::string& name) { return quillmar::testsupport::freshBackupTestDir("encrypted", name); }

// Binary read, so decrypted bytes, including the NUL in kSms, compare exactly.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below a folder with its bytes: a backup must be the same after a read.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keys are paths relative to `dir`, so snapshots taken before and after an index run compare
    // entry by entry.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readAll(e.path());
    return out;
}

// The private folders go under a test home, not the user's.
class EncryptedBackup : public ::testing::Test {
protected:
    void SetUp() override {
        // One home per test: ctest runs tests as processes side by side.
        home_ = freshDir(std::string("home-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home_);
        // The last argument 1 overwrites any value already set, so the private folders land in
        // this test's home.
        setenv("QUILLMAR_HOME", home_.c_str(), 1);
        // Keys remembered by an earlier test in the same process would otherwise open backups
        // here.
        forgetBackupKeys();
    }
    // Clears the keys and the variable again, so later tests in the process start locked and with
    // their own home.
    void TearDown() override {
        forgetBackupKeys();
        unsetenv("QUILLMAR_HOME");
    }
    fs::path home_;
};

// The 15 header characters plus a NUL make 16 bytes; with 5000 filler bytes that is 5016, not a
// multiple of 16.
const std::string kSms = std::string("SQLite format 3") + '\0' + std::string(5000, 's');
// 3000 bytes: a second database-like entry that must be decrypted beside kSms.
const std::string kSmsWal = std::string(3000, 'w');

// Entries: a database and its WAL, an empty file, a file of exactly one 16-byte block, a path with
// ".." parts, and a folder. All are encrypted with `enc`.
BackupBuilder phone(const std::string& name, Layout layout, const BackupEncryption& enc) {
    BackupBuilder b(freshDir(name), layout);
    b.encrypt(enc)
        .addFile("HomeDomain", "Library/SMS/sms.db", std::string_view(kSms))
        .addFile("HomeDomain", "Library/SMS/sms.db-wal", std::string_view(kSmsWal))
        .addFile("HomeDomain", "Library/Notes/empty.txt", "")
        .addFile("HomeDomain", "Library/Notes/sixteen.bin", std::string_view("xxxxxxxxxxxxxxxx"))
        .addFile("MediaDomain", "Library/Recordings/../../escape.m4a", "memo")
        .addFolder("HomeDomain", "Library/SMS");
    b.write();
    return b;
}

// Keys are remembered only after a successful unlock, so a failed unlock leaves the index locked.
UnlockResult unlockAndRemember(const fs::path& folder, const std::string& password) {
    UnlockResult r = unlockBackup(folder, password);
    if (r.ok()) rememberBackupKeys(folder, r.keys);
    return r;
}

}  // namespace

TEST(BackupCrypto, ChunkedPbkdf2GivesOpenSslBytes) {
    struct Case {
        std::string password, salt;
        uint32_t rounds;
    };
    // Each case is checked against OpenSSL's PKCS5_PBKDF2_HMAC as the reference bytes. A 100-byte
    // password is longer than SHA-256's 64-byte HMAC block, and so is hashed before use.
    const Case cases[] = {
        {"password", "salt", 1},
        {"password", "salt", 2},
        {"", "salt", 3},                               // empty password
        {std::string(100, 'p'), "salt", 10},           // longer than a block: hashed first
        {"pw", std::string(20, '\x01'), 600000},       // crosses chunk boundaries
    };
    for (const Case& c : cases) {
        unsigned char expected[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                    reinterpret_cast<const unsigned char*>(c.salt.data()), static_cast<int>(c.salt.size()),
                                    static_cast<int>(c.rounds), EVP_sha256(), 32, expected),
                  1);
        std::vector<double> seen;
        // The progress callback receives fractions of the work done.
        auto key = pbkdf2Sha256(c.password, c.salt, c.rounds, [&](double f) { seen.push_back(f); });
        ASSERT_TRUE(key) << c.rounds;
        EXPECT_EQ(key->view(), std::string_view(reinterpret_cast<const char*>(expected), 32)) << c.rounds;
        // A single round may report no progress at all. Beyond one, the reports must not decrease
        // and must end at exactly 1.0.
        if (c.rounds > 1) {
            ASSERT_FALSE(seen.empty());
            EXPECT_DOUBLE_EQ(seen.back(), 1.0);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        }
    }
    int polls = 0;
    // The cancel poll answers true on its second call. The empty result and a poll count of
    // exactly 2 show the derivation stops at the first true answer.
    EXPECT_FALSE(pbkdf2Sha256("pw", "salt", 10'000'000, {}, [&] { return ++polls >= 2; })) << "cancel stops early";
    EXPECT_EQ(polls, 2);
}

TEST(BackupCrypto, KeyWrapRoundTripAndIntegrityCheck) {
    const SecretBytes kek = randomBytes(32), key = randomBytes(32);
    const std::string wrapped = aesWrap(kek, key);
    // AES key wrap adds an 8-byte integrity block, so a 32-byte key becomes 40 bytes.
    ASSERT_EQ(wrapped.size(), 40u);
    auto back = aesUnwrap(kek, wrapped);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == key);
    EXPECT_FALSE(aesUnwrap(randomBytes(32), wrapped)) << "another key fails the integrity check";
    std::string flipped = wrapped;
    // One flipped bit inside the wrapped data must fail the integrity check.
    flipped[20] ^= 1;
    EXPECT_FALSE(aesUnwrap(kek, flipped));
    // 39 bytes is not a multiple of the 8-byte wrap block.
    EXPECT_FALSE(aesUnwrap(kek, wrapped.substr(0, 39)));
}

TEST(BackupCrypto, FileDecryptionCutsToSizeAndRefusesBrokenFiles) {
    const fs::path dir = freshDir("files");
    fs::create_directories(dir);
    const SecretBytes key = randomBytes(32);
    const std::string plain = "hello, encrypted world";  // 22 bytes: one padded block pair
    std::ofstream(dir / "enc", std::ios::binary) << encryptBytes(key, plain);
    // With the size given, the output is cut to those 22 bytes.
    EXPECT_EQ(decryptFile(dir / "enc", dir / "a", key, plain.size()), DecryptError::None);
    EXPECT_EQ(readAll(dir / "a"), plain);
    // Without a size, the padding itself decides where the plaintext ends.
    EXPECT_EQ(decryptFile(dir / "enc", dir / "b", key, std::nullopt), DecryptError::None) << "padding removed";
    EXPECT_EQ(readAll(dir / "b"), plain);

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<uint64_t> size;
        DecryptError want;
    };
    const std::string whole = encryptBytes(key, plain);
    // 27 bytes is no multiple of 16. The first 16 bytes with size 22 hold less than the size asks
    // for. The same 16 bytes without a size end in a byte that is no valid padding. An empty file
    // without a size has no padding to read.
    const Case cases[] = {
        {"not a block multiple", whole.substr(0, 27), plain.size(), DecryptError::NotBlockMultiple},
        {"cut by a block", whole.substr(0, 16), plain.size(), DecryptError::Truncated},
        {"bad padding", whole.substr(0, 16), std::nullopt, DecryptError::BadPadding},
        {"empty without size", "", std::nullopt, DecryptError::BadPadding},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "bad", std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(decryptFile(dir / "bad", dir / "out", key, c.size), c.want) << c.name;
        // After any failure neither the target nor its ".part" file may remain, so no half-written
        // output can be mistaken for a decrypted file.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.name << ": no part of a file is left";
        EXPECT_FALSE(fs::exists(dir / "out.part")) << c.name;
    }
    // A source that does not exist is reported as Unreadable.
    EXPECT_EQ(decryptFile(dir / "missing", dir / "out", key, 1), DecryptError::Unreadable);
}

TEST(Keybag, ReadsAKeybagAndRefusesDamage) {
    BackupEncryptor enc(BackupEncryption{});
    KeybagParse ok = parseKeybag(enc.keybag());
    ASSERT_TRUE(ok.ok) << ok.problem;
    // The default encryptor writes 11 class keys; the password unwraps all but one (see the next
    // test).
    EXPECT_EQ(ok.keybag.classKeys.size(), 11u);
    EXPECT_TRUE(ok.keybag.hasSha256Step());
    EXPECT_EQ(ok.keybag.passcodeIterations, 1000u);
    EXPECT_EQ(ok.keybag.iterations, 50u);
    EXPECT_EQ(ok.keybag.uuid, enc.keybagUuid());
    ASSERT_NE(ok.keybag.classKey(3), nullptr);
    // Class 3 is wrapped with both the device and the passcode flags.
    EXPECT_EQ(ok.keybag.classKey(3)->wrap, kWrapDevice | kWrapPasscode);

    // A small keybag built by hand from tagged integers and blocks. The class key's 40-byte WPKY
    // matches the wrapped size of a 32-byte key.
    const std::string head = keybagInteger("VERS", 3) + keybagInteger("TYPE", 1) + keybagBlock("UUID", std::string(16, 'u'));
    const std::string salts = keybagBlock("SALT", std::string(20, 's')) + keybagInteger("ITER", 10);
    const std::string classKey = keybagBlock("UUID", std::string(16, 'c')) + keybagInteger("CLAS", 1) +
                                 keybagInteger("WRAP", 3) + keybagBlock("WPKY", std::string(40, 'k'));
    // An unknown tag in the middle is skipped, so new attributes do not break parsing.
    EXPECT_TRUE(parseKeybag(head + salts + keybagBlock("ZZZ9", "new attribute") + classKey).ok)
        << "an unknown well-formed tag is skipped";
    // Each damaged form must fail with a non-empty problem text: cut headers, lengths past the
    // end, tags that are not letters, wrong integer or key sizes, a missing salt, zero iterations,
    // no usable class key, or a key before its UUID.
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"header cut", head + salts + classKey + "WPK"},
        {"length past the end", head + salts + classKey + keybagBlock("SALT", "xyz").substr(0, 10)},
        {"tag not letters", head + salts + keybagBlock("a\x01b\xff", "x") + classKey},
        {"integer of 3 bytes", head + keybagBlock("ITER", "abc") + classKey},
        {"WPKY of 39 bytes", head + salts + keybagBlock("UUID", std::string(16, 'c')) + keybagInteger("CLAS", 1) +
                                  keybagInteger("WRAP", 3) + keybagBlock("WPKY", std::string(39, 'k'))},
        {"no SALT", head + keybagInteger("ITER", 10) + classKey},
        {"ITER 0", head + keybagBlock("SALT", "s") + keybagInteger("ITER", 0) + classKey},
        {"no class key for the password", head + salts},
        {"class key before its UUID", head + salts + keybagBlock("WPKY", std::string(40, 'k')) + classKey},
    };
    for (const auto& [name, bytes] : damaged) {
        KeybagParse p = parseKeybag(bytes);
        EXPECT_FALSE(p.ok) << name;
        EXPECT_FALSE(p.problem.empty()) << name;
    }
}

TEST_F(EncryptedBackup, PasswordUnlocksBothDerivationsAndWrongOnesAreTold) {
    BackupEncryption older;
    // The older derivation is paired with the Mbdb layout below, as an older phone would write it.
    older.currentDerivation = false;
    older.password = "an older phone";
    const BackupBuilder current = phone("current", Layout::ManifestDb, BackupEncryption{});
    const BackupBuilder legacy = phone("legacy", Layout::Mbdb, older);

    UnlockResult r = unlockBackup(current.folder(), "test-password");
    ASSERT_EQ(r.status, UnlockStatus::Unlocked);
    // The derived password key must equal the one the encryptor used.
    EXPECT_EQ(r.keys->passwordKey.view(), current.encryptor()->passwordKey());
    EXPECT_EQ(r.keys->classKeys.size(), 10u) << "the device-only class stays locked";
    EXPECT_EQ(unlockBackup(legacy.folder(), "an older phone").status, UnlockStatus::Unlocked);

    // A password differing only in letter case is wrong.
    EXPECT_EQ(unlockBackup(current.folder(), "Test-password").status, UnlockStatus::WrongPassword);
    EXPECT_EQ(unlockBackup(current.folder(), "").status, UnlockStatus::EmptyPassword);
    // The cancel poll answers true at once, so derivation stops before any result.
    EXPECT_EQ(unlockBackup(current.folder(), "test-password", {}, [] { return true; }).status, UnlockStatus::Cancelled);
    const fs::path plain = freshDir("plain");
    // A backup built without encrypt() has no keybag to unlock and reports NoManifest.
    BackupBuilder(plain, Layout::ManifestDb).addFile("HomeDomain", "a", "a").write();
    EXPECT_EQ(unlockBackup(plain, "x").status, UnlockStatus::NoManifest);

    // One class key damaged inside an intact keybag: the password is right, the keybag is not.
    KeybagParse kb = parseKeybag(current.encryptor()->keybag());
    ASSERT_TRUE(kb.ok);
    // Flipping one bit in class key 2's wrapped key makes its unwrap fail. The derived key itself
    // is right, so the status is DamagedKeybag, not WrongPassword.
    kb.keybag.classKeys[2].wrappedKey[5] ^= 0x40;
    // unlockKeybag takes the already derived 32-byte key and skips the password derivation.
    UnlockResult partial = unlockKeybag(kb.keybag, SecretBytes(current.encryptor()->passwordKey().data(), 32));
    EXPECT_EQ(partial.status, UnlockStatus::DamagedKeybag);
    EXPECT_FALSE(partial.problem.empty());

    // A keybag with a cut block in Manifest.plist.
    const std::string cut = current.encryptor()->keybag().substr(0, 100);
    PlistValue m = PlistValue::makeDict();
    m.set("BackupKeyBag", PlistValue::makeData(cut)).set("IsEncrypted", PlistValue::makeBool(true));
    std::ofstream(current.folder() / "Manifest.plist", std::ios::binary | std::ios::trunc) << writeBinaryPlist(m);
    EXPECT_EQ(unlockBackup(current.folder(), "test-password").status, UnlockStatus::DamagedKeybag);
}

TEST_F(EncryptedBackup, KeyFileSavesTheDerivedKeyPrivately) {
    const BackupBuilder one = phone("keyfile-one", Layout::ManifestDb, BackupEncryption{});
    const BackupBuilder two = phone("keyfile-two", Layout::ManifestDb, BackupEncryption{});
    UnlockResult r = unlockBackup(one.folder(), "test-password");
    ASSERT_TRUE(r.ok());
    const fs::path keyFile = freshDir("keyfile") / "one.key";
    fs::create_directories(keyFile.parent_path());
    ASSERT_TRUE(saveKeyFile(keyFile, *r.keys));
    // Only the owner may read and write the key file: mode 0600.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The key file stores the derived key, never the password text.
    EXPECT_EQ(readAll(keyFile).find("test-password"), std::string::npos);

    UnlockResult again = unlockWithKeyFile(one.folder(), keyFile);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.keys->classKeys.size(), r.keys->classKeys.size());
    // The key file of backup `one` does not fit the keybag of `two`, although both use the same
    // password.
    EXPECT_EQ(unlockWithKeyFile(two.folder(), keyFile).status, UnlockStatus::KeyFileMismatch);
    std::ofstream(keyFile, std::ios::trunc) << "not a key file\n";
    // Text that is no key file and a path that does not exist both give KeyFileUnreadable.
    EXPECT_EQ(unlockWithKeyFile(one.folder(), keyFile).status, UnlockStatus::KeyFileUnreadable);
    EXPECT_EQ(unlockWithKeyFile(one.folder(), keyFile.parent_path() / "none").status, UnlockStatus::KeyFileUnreadable);
}

TEST_F(EncryptedBackup, IndexHandsOutPlaintextAndLeavesTheBackupAlone) {
    // Manifest.db with and without a padding block after it, and the legacy index.
    for (int variant = 0; variant < 3; ++variant) {
        const Layout layout = variant < 2 ? Layout::ManifestDb : Layout::Mbdb;
        SCOPED_TRACE(variant);
        BackupEncryption enc;
        enc.currentDerivation = layout == Layout::ManifestDb;
        enc.padManifest = variant == 0;
        // Without this, the keys from the previous variant would open the index that must first be
        // seen locked.
        forgetBackupKeys();
        const BackupBuilder b = phone("index-" + std::to_string(variant), layout, enc);
        // The backup's bytes before any index reads it, compared at the end.
        const auto before = snapshot(b.folder());
        fs::path store;
        {
            CFileListDB locked;
            // Open without remembered keys returns 0 and leaves the index locked.
            EXPECT_EQ(locked.Open(b.folder().string()), 0) << "no keys this run: not opened";
            EXPECT_EQ(locked.encryption(), CFileListDB::Encryption::Locked);

            ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
            CFileListDB index;
            ASSERT_EQ(index.Open(b.folder().string()), 1);
            EXPECT_EQ(index.encryption(), CFileListDB::Encryption::Unlocked);
            EXPECT_TRUE(index.indexReadable());

            std::vector<std::string> paths;
            ASSERT_EQ(index.findFilePaths("/sms.db", "HomeDomain", paths), 1);
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(readAll(paths[0]), kSms);
            EXPECT_EQ(fs::path(paths[0]).filename(), "sms.db");
            // Decrypted files lie two levels below the store folder.
            store = fs::path(paths[0]).parent_path().parent_path();
            // The store is private to the owner: mode 0700.
            EXPECT_EQ(fs::status(store).permissions() & fs::perms::all, fs::perms::owner_all);

            // The WAL is an entry of its own; decrypted, it lies beside its database.
            FileRecords records;
            ASSERT_EQ(index.findFileRecords(1, "HomeDomain", "/sms.db-wal", records), 1);
            ASSERT_EQ(records.size(), 1u);
            const fs::path wal(wideToUtf8(records[0]->diskPath));
            // The WAL is decrypted into the same folder as its database, so a reader finds both
            // together.
            EXPECT_EQ(wal.parent_path(), fs::path(paths[0]).parent_path());
            EXPECT_EQ(readAll(wal), kSmsWal);
            EXPECT_EQ(records[0]->size, kSmsWal.size());

            paths.clear();
            index.findFilePaths("/empty.txt", "HomeDomain", paths);
            index.findFilePaths("/sixteen.bin", "HomeDomain", paths);
            index.findFilePaths("escape.m4a", "MediaDomain", paths);
            ASSERT_EQ(paths.size(), 3u);
            EXPECT_EQ(readAll(paths[0]), "");
            // Sixteen bytes fill a whole block, so the encrypted file has a padding block that
            // decryption must drop.
            EXPECT_EQ(readAll(paths[1]), std::string(16, 'x')) << "a whole block of plaintext gains a padding block";
            EXPECT_EQ(readAll(paths[2]), "memo");
            // The ".." parts in the phone's path cannot place the copy outside the store.
            EXPECT_EQ(fs::path(paths[2]).parent_path().parent_path(), store) << "a phone name never leaves the store";
            EXPECT_TRUE(index.decryptionProblems().empty());
        }
        // Leaving the block destroys the index, and its store goes with it.
        EXPECT_FALSE(fs::exists(store)) << "the store goes with the index";
        // Decryption writes only to the store, so the backup folder stays byte for byte the same.
        EXPECT_EQ(snapshot(b.folder()), before) << "nothing written inside the backup";
    }
}

TEST_F(EncryptedBackup, ManifestIsDecryptedOncePerRunAndAfreshForANewBackup) {
    const BackupBuilder b = phone("manifest-once", Layout::ManifestDb, BackupEncryption{});
    ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
    fs::path first;
    {
        CFileListDB index;
        ASSERT_EQ(index.Open(b.folder().string()), 1);
        // dbPath names the decrypted copy of Manifest.db.
        first = index.dbPath;
    }
    // The plaintext survives the index, so the next Open of the same backup can reuse it.
    ASSERT_TRUE(fs::exists(first)) << "kept for the next analysis of this backup";
    const auto decryptedAt = fs::last_write_time(first);
    {
        CFileListDB index;
        ASSERT_EQ(index.Open(b.folder().string()), 1);
        EXPECT_EQ(fs::path(index.dbPath), first);
        // An unchanged write time shows the second Open reused the file.
        EXPECT_EQ(fs::last_write_time(first), decryptedAt) << "not decrypted again";
        std::vector<std::string> paths;
        EXPECT_EQ(index.findFilePaths("/sms.db", "HomeDomain", paths), 1);

        // A new backup written into the folder while this index still reads the old one.
        BackupBuilder again(b.folder(), Layout::ManifestDb);
        again.encrypt(BackupEncryption{}).addFile("HomeDomain", "Library/Notes/new.txt", "new").write();
        ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
        CFileListDB fresh;
        ASSERT_EQ(fresh.Open(b.folder().string()), 1);
        // A new backup gets its own decrypted manifest, not the old file.
        EXPECT_NE(fs::path(fresh.dbPath), first);
        paths.clear();
        EXPECT_EQ(fresh.findFilePaths("/new.txt", "HomeDomain", paths), 1);
        EXPECT_TRUE(fs::exists(first)) << "the old plaintext stays while an index reads it";
    }
    // When the last index reading the old plaintext is destroyed, the file is removed.
    EXPECT_FALSE(fs::exists(first)) << "a stale plaintext goes with its last reader";
    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    const fs::path current = index.dbPath;
    // After Close and forgetting the keys, the plaintext still exists. The failed reopen as locked
    // is what removes it.
    index.Close();
    forgetBackupKeys();
    EXPECT_TRUE(fs::exists(current)) << "the open index still holds it";
    ASSERT_EQ(index.Open(b.folder().string()), 0) << "keys forgotten: locked again";
    EXPECT_FALSE(fs::exists(current));
}

TEST_F(EncryptedBackup, DamagedFilesAreNeverHandedOutInPart) {
    BackupBuilder b(freshDir("damaged"), Layout::ManifestDb);
    // The key is left out of the archived metadata only, so this file cannot be decrypted.
    BackupEntry keyless;  // its metadata holds no key, its content is encrypted all the same
    keyless.domain = "HomeDomain";
    keyless.relativePath = "Library/Notes/keyless.db";
    keyless.bytes = "secret";
    FileMetadata m;
    m.size = keyless.bytes.size();
    m.relativePath = keyless.relativePath;
    keyless.rawMetadata = archiveFileMetadata(m);
    b.encrypt(BackupEncryption{})
        .addFile("HomeDomain", "Library/SMS/sms.db", std::string_view(kSms))
        .addFile("HomeDomain", "Library/SMS/sms.db-wal", std::string_view(kSmsWal))
        .addEntry(keyless)
        .write();
    // Shortens an encrypted file on disk by `by` bytes.
    auto cut = [&](const std::string& relativePath, uintmax_t by) {
        const fs::path p = b.diskPathOf("HomeDomain", relativePath);
        fs::resize_file(p, fs::file_size(p) - by);
    };
    // Cutting one whole block leaves fewer bytes than the recorded size; cutting 5 bytes leaves a
    // length that is no multiple of 16.
    cut("Library/SMS/sms.db", 16);      // a whole block short of its size
    cut("Library/SMS/sms.db-wal", 5);   // not a block multiple
    ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    std::vector<std::string> paths;
    index.findFilePaths("/sms.db", "HomeDomain", paths);
    index.findFilePaths("/sms.db-wal", "HomeDomain", paths);
    index.findFilePaths("/keyless.db", "HomeDomain", paths);
    ASSERT_EQ(paths.size(), 3u);
    // A path is still returned for each requested file, but none of them exists on disk.
    for (const std::string& p : paths) EXPECT_FALSE(fs::exists(p)) << p;
    // One problem per failed file, in the order the files were requested.
    ASSERT_EQ(index.decryptionProblems().size(), 3u);
    EXPECT_NE(index.decryptionProblems()[0].find("sms.db: the encrypted file is shorter"), std::string::npos);
    EXPECT_NE(index.decryptionProblems()[1].find("not a multiple of 16"), std::string::npos);
    EXPECT_NE(index.decryptionProblems()[2].find("keyless.db: the file has no key"), std::string::npos);
}

TEST_F(EncryptedBackup, StaleKeysAndUndecryptableManifestAreRefused) {
    const BackupBuilder b = phone("stale", Layout::ManifestDb, BackupEncryption{});
    ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
    // The backup is made again with a new keybag: the remembered keys no longer fit.
    BackupBuilder again(b.folder(), Layout::ManifestDb);
    again.encrypt(BackupEncryption{}).addFile("HomeDomain", "Library/SMS/sms.db", std::string_view(kSms)).write();
    CFileListDB index;
    // Keys that do not fit are refused: Open returns 0 and the index stays locked.
    EXPECT_EQ(index.Open(b.folder().string()), 0);
    EXPECT_EQ(index.encryption(), CFileListDB::Encryption::Locked);

    ASSERT_TRUE(unlockAndRemember(b.folder(), "test-password").ok());
    // The keys are fresh, but a Manifest.db 3 bytes short is no multiple of 16. That gives
    // Undecryptable, with a problem naming the file.
    fs::resize_file(b.folder() / "Manifest.db", fs::file_size(b.folder() / "Manifest.db") - 3);
    EXPECT_EQ(index.Open(b.folder().string()), 0);
    EXPECT_EQ(index.encryption(), CFileListDB::Encryption::Undecryptable);
    EXPECT_NE(index.encryptionProblem().find("Manifest.db"), std::string::npos);
}

TEST_F(EncryptedBackup, StoresLeftByGoneProcessesAreCleared) {
    const fs::path root = decryptedStoresRoot();
    // Store folders are named with a process id first. This id belongs to no running process, so
    // its folder must be cleared.
    fs::create_directories(root / "999999999-dead" / "x");
    // A folder without the id prefix is not a store and is left alone.
    fs::create_directories(root / "notours");
    // A folder named with this process's own id must survive the clearing.
    const fs::path mine = root / (std::to_string(getpid()) + "-alive");
    fs::create_directories(mine);
    // DecryptedStore::create() clears the stale folders, as the checks below show.
    auto store = DecryptedStore::create();
    ASSERT_TRUE(store);
    EXPECT_FALSE(fs::exists(root / "999999999-dead"));
    EXPECT_TRUE(fs::exists(root / "notours"));
    EXPECT_TRUE(fs::exists(mine)) << "a running process keeps its store";
    // The folder holding the stores is private to the owner: mode 0700.
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
    // Removes this test's own folder, since it was made by hand.
    fs::remove_all(mine);
}

TEST(FileKeyArchive, FollowsReferencesToTheKeyAndRefusesBadOnes) {
    FileMetadata m;
    m.size = 5000;
    m.protectionClass = 4;
    m.relativePath = "Library/SMS/sms.db";
    m.encryptionKey = std::string("\x04\0\0\0", 4) + std::string(40, 'k');
    // The key, the protection class and the size are read back from the archived metadata.
    const auto key = readStoredFileKey(archiveFileMetadata(m));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, m.encryptionKey);
    EXPECT_EQ(key->protectionClass, 4u);
    EXPECT_EQ(key->size, 5000u);

    // A file without a key still parses, with an empty key and not a failure.
    m.encryptionKey.clear();
    const auto none = readStoredFileKey(archiveFileMetadata(m));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->key.empty()) << "a file without a key";

    // $top.root naming an element past the end of $objects, and no archive at all.
    PlistValue top = PlistValue::makeDict();
    // The root reference names element 9, but $objects holds a single element, so reading must
    // fail.
    top.set("$top", PlistValue::makeDict({{"root", PlistValue::makeUid(9)}}))
        .set("$objects", PlistValue::makeArray({PlistValue::makeString("$null")}));
    EXPECT_FALSE(readStoredFileKey(writeBinaryPlist(top)));
    // Bytes that are no plist fail as well.
    EXPECT_FALSE(readStoredFileKey("not a plist"));
}
