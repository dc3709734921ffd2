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
// A file that does not parse is moved aside as "<file>.bad-<UTC time>" (never over an
// earlier one), with one line on standard error, and reads as empty. When it cannot be
// moved, reads see it as empty and every change fails, so it is never overwritten.
//
// Results are 0 or an errno value; the registry functions turn them into their codes.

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
    explicit RegistryFile(std::string path) : path(std::move(path)) {}

    // $XDG_CONFIG_HOME/trundel/registry.reg when XDG_CONFIG_HOME is an absolute path,
    // else ~/.config/trundel/registry.reg; empty when no home folder is known.
    static std::string DefaultPath();

    // The current contents; a missing file is an empty document.
    int Load(RegistryDocument& document) const;

    // Applies change to the current contents under the lock. The file (and its folder)
    // is written only when change returns true and the text differs.
    int Update(const std::function<bool(RegistryDocument&)>& change) const;

    const std::string& Path() const { return path; }

    // For fault-injection tests: called at each stage of every write; null for none.
    static void SetWriteHook(RegistryWriteHook hook);

private:
    int LoadLocked(RegistryDocument& document, std::string& text, bool& exists) const;
    int Replace(const std::string& text) const;

    std::string path;
};
