#pragma once
// Copying one file's bytes into a new file the way the platform does it fastest.
//
// On Linux: a reflink clone (FICLONE: instant on btrfs and xfs, shared blocks), else
// copy_file_range (the kernel copies, nothing passes through this process), else
// sendfile, else read/write. Elsewhere: std::filesystem::copy_file (CopyFile on
// Windows). The target is created exclusively and never through a link: when it exists,
// nothing is written and `error` is std::errc::file_exists. On Linux a copy that fails
// half-way removes what it wrote, so no truncated file is left for the user to trust.
//
//   std::error_code error;
//   if (!CopyIntoNewFile(source, target, error) && error == std::errc::file_exists) tryAnotherName();
#include <filesystem>
#include <system_error>

bool CopyIntoNewFile(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::error_code& error);
