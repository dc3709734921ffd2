#pragma once
// One registry file on disk, read whole and replaced whole.
//
// Reading needs no lock: the file is only ever replaced by a rename, so a reader sees
// either the old or the new file. Every change takes an advisory lock (flock on
// "<file>.lock" beside it), re-reads the file under it, applies the change, writes
// "<file>.tmp", fsyncs it, renames it over the file and fsyncs the folder. A crash at
// any point leaves the old or the new file, and two programs changing different
// values at once both keep theirs.
//
// The file is read in UTF-8 (with or without a byte order mark) or UTF-16LE with its
// mark, and written back in the form it was read in. A file that is a symbolic link is
// replaced where the link points (the temporary file beside the target), so the link
// stays a link.
//
// A file that does not parse, or is larger than MaxFileBytes, is moved aside as "<file>.bad-<UTC time>" (never over an
// earlier one), with one line on standard error, and reads as empty. When it cannot be
// moved, reads see it as empty and every change fails, so it is never overwritten.
//
// Results are 0 or an errno value; the registry functions turn them into their codes.

#include "platform/RegistryEncoding.h"
#include "platform/RegistryText.h"

#include <functional>
#include <string>

// Points of a change at which a test may stop the writing process.
enum class RegistryWriteStage {
    TempPartWritten,  // half of the new text is in the temporary file
    TempWritten,      // the temporary file is whole and synced, not yet renamed
    Renamed,          // the new file is in place, the folder not yet synced
};
using RegistryWriteHook = void (*)(RegistryWriteStage stage);

class RegistryFile {
public:
    // Four settings take a few hundred bytes; a file far past that is not ours, and
    // reading it whole for every query would stall the console.
    static constexpr size_t MaxFileBytes = 1024 * 1024;

    explicit RegistryFile(std::string path) : path(std::move(path)) {}

    // $XDG_CONFIG_HOME/trundel/registry.reg when XDG_CONFIG_HOME is an absolute path,
    // else ~/.config/trundel/registry.reg; empty when no home folder is known.
    static std::string DefaultPath();

    // The current contents; a missing file is an empty document.
    int Load(RegistryDocument& document) const;

    // Applies change to the current contents under the lock. The file (and its folder)
    // is written only when change returns true and the text differs.
    int Update(const std::function<bool(RegistryDocument&)>& change) const;

    // For fault-injection tests: called at each stage of every write; null for none.
    static void SetWriteHook(RegistryWriteHook hook);

private:
    struct Contents {
        bool exists = false;
        std::string bytes;  // as on disk
        RegistryEncoding encoding = RegistryEncoding::Utf8;
        RegistryParseResult parsed;  // not ok for a file that cannot be used
    };
    // Reads and parses the file, changing nothing.
    int Read(Contents& contents) const;
    // Read, under the lock, and moves a file that cannot be used aside; it then reads
    // as a missing file.
    int LoadLocked(Contents& contents) const;
    int Replace(const std::string& text) const;

    std::string path;
};
