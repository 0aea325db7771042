#pragma once
// Loads a small English language table of the tests' own (so that texts such as
// "UnknownContacts" or "Send" are known values), and a scratch folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/LangText.h"
#include "support/TestLanguage.h"

namespace quillmar::testsupport {

inline std::filesystem::path scratchDir(const std::string& name) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("quillmar-msgs-" + name + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Points the process configuration at a language folder holding these texts.
inline void loadTestLanguage(const std::filesystem::path& dir) {
    loadLanguageTexts(dir,
              "UnknownContacts:Unknown contact\r\n"
              "Send:Sent\r\nReceive:Received\r\n"
              "ExportHeadMessage:Name,Time,Type,Content\r\n"
              "ExportHeadAddrBook:Name,Phone,Phone2,Phone3,Phone4,Phone5,Phone6,Email,Email2,"
              "Email3,Url,Company,Department,JobTitle,Address2,Address\r\n"
              "NoBackupFound:No backup was found in this folder.\r\n"
              "FormFormat:Table\r\nWebFormat:Web page\r\n"
              "ExportHeadCallHistory:Name,Number,Time,Type,Duration\r\n"
              "DialledCall:Outgoing call\r\nIncomingCall:Incoming call\r\nCancelledCall:Not connected\r\n"
              "Second:s\r\n"
              "ExportHeadCalendar:Title,Starts,Ends,Location,Description\r\n"
              "ExportHeadRemind:Title,Type,Status,Time,Location,Priority,Notes\r\n"
              "Remind:Reminder\r\nCompleted:Completed\r\nIncomplete:Not completed\r\n"
              "High:High\r\nNormal:Normal\r\n"
              "ExportHeadSafari:Title,Address\r\n"
              "ExportHeadVoiceMemo:Name,Recorded,Duration,File\r\nVoiceMemo:Voice memos\r\n"
              "UnknownUser:Unknown user\r\n"
              "ExportHeadNote:Title,Time,Text\r\n"
              "ExportHeadWhatsApp:Chat,Time,Direction,Text\r\n"
              "MessageEdited:(edited)\r\nMessageUnsent:(unsent)\r\n");
}

// A fixture with a scratch folder and the test language loaded; the folder is removed
// afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        loadTestLanguage(dir / "lang");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
};

}  // namespace quillmar::testsupport
