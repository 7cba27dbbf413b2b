// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "FileFixtures.h"

#include <QDir>

#include <windows.h>

#include <aclapi.h>

namespace {

// Makes the obstacles with Win32 calls, mostly by adding deny entries to access lists. The result
// of denyEveryone only picks the wording of whyNot: lockAgainstReading and readOnlyFolder then try
// the forbidden access themselves and go by what the system does. fileNobodyCanMake builds on
// readOnlyFolder and hands its reason on.
std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Adds an entry to the access list of `path` that denies everyone `rights`.
bool denyEveryone(const QString& path, DWORD rights)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // One subauthority under the world authority gives S-1-1-0, the Everyone group. The SID is
    // allocated here and needs FreeSid, not LocalFree.
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = rights;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries the SID pointer instead of a name, hence the cast.
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL current = nullptr;
    PACL changed = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring native = nativePath(path);
    // The chain stops at the first failure; steps not reached leave their pointers null, which
    // LocalFree accepts. SetEntriesInAclW merges the entry into a newly allocated list, so the
    // existing entries stay. `current` points into `descriptor` and is not freed by itself.
    const bool denied =
        ::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &current, nullptr, &descriptor) == ERROR_SUCCESS &&
        ::SetEntriesInAclW(1, &deny, current, &changed) == ERROR_SUCCESS &&
        ::SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, changed, nullptr) == ERROR_SUCCESS;
    ::LocalFree(changed);
    ::LocalFree(descriptor);
    ::FreeSid(everyone);
    return denied;
}

} // namespace

QString notARegularFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("NUL"));
}

QString aDevice()
{
    return QStringLiteral("NUL");
}

bool lockAgainstReading(const QString& path, QString* whyNot)
{
    const bool denied = denyEveryone(path, GENERIC_READ | FILE_READ_DATA);
    // Whether the system keeps to it is for an open to tell.
    const HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    // An open that fails for any reason counts as locked, so the file must exist beforehand.
    if (file == INVALID_HANDLE_VALUE)
        return true;
    ::CloseHandle(file);
    *whyNot = denied ? QStringLiteral("this system does not keep to a file's access list")
                     : QStringLiteral("cannot change the access list of %1").arg(path);
    return false;
}

QString readOnlyFolder(const QString& parent, const QString& name, QString* whyNot)
{
    const QString path = QDir(parent).filePath(name);
    if (!QDir(parent).mkdir(name)) {
        *whyNot = QStringLiteral("cannot make %1").arg(path);
        return {};
    }
    // Only making files and subfolders is denied; listing the folder is left as it was.
    const bool denied = denyEveryone(path, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY);
    // Whether the system keeps to it is for a file made there to tell.
    const std::wstring probe = nativePath(QDir(path).filePath(QStringLiteral("probe")));
    // Should the probe be made after all, closing its handle deletes it again.
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        *whyNot = denied ? QStringLiteral("this system does not keep to a folder's access list")
                         : QStringLiteral("cannot change the access list of %1").arg(path);
        return {};
    }
    return path;
}

QString fileNobodyCanMake(const QString& parent, QString* whyNot)
{
    const QString folder = readOnlyFolder(parent, QStringLiteral("read-only"), whyNot);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("audit.jsonl"));
}

bool hasOrdinaryAccess(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    // Read-only and system files are turned down too, besides hidden and temporary ones.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
}

bool makeSymbolicLink(const QString& target, const QString& link)
{
    // The Win32 call takes the link first and the target second, the reverse of this function.
    // Without the directory flag the link is of the file kind.
    if (!::CreateSymbolicLinkW(nativePath(link).c_str(), nativePath(target).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    // A link is seen by its own attributes, even when its target is missing; a system that
    // says it made one but shows nothing of it has made none that a test can use.
    const DWORD attributes = ::GetFileAttributesW(nativePath(link).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the reparse test alone would pass for a link
    // that is not there.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
