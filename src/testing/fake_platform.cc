#include "testing/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace morvatel {

const char* call_name(call which)
{
    switch (which) {
        case call::open_read:
            return "open_read";
        case call::create_beside:
            return "create_beside";
        case call::commit:
            return "commit";
        case call::replace:
            return "replace";
        case call::remove:
            return "remove";
        case call::read:
            return "read";
        case call::write:
            return "write";
        case call::close:
            return "close";
        case call::exists:
            return "exists";
        case call::is_same_file:
            return "is_same_file";
        case call::is_same_open_file:
            return "is_same_open_file";
        case call::open_standard_output:
            return "open_standard_output";
        case call::write_console:
            return "write_console";
        case call::write_error_console:
            return "write_error_console";
        case call::read_key:
            return "read_key";
        case call::error_text:
            return "error_text";
    }
    return "?";
}

std::vector<fault> faults_to_try(const std::vector<call>& calls)
{
    std::vector<fault> faults;
    int seen[static_cast<int>(call::error_text) + 1] = {};
    for (call which : calls) {
        const int nth = ++seen[static_cast<int>(which)];
        const auto with = [&](int error, size_t count = 0) {
            faults.push_back({which, nth, error, count, ""});
        };
        switch (which) {
            case call::read:
                with(EIO);
                with(0, 1);
                break;
            case call::write:
                with(EIO);
                with(ENOSPC, 1);
                break;
            case call::is_same_file:
            case call::is_same_open_file:
                with(EIO);
                with(0);
                break;
            case call::replace:
                with(EACCES);
                with(EACCES, 1);
                break;
            case call::write_console:
            case call::write_error_console:
            case call::error_text:
                break;
            default:
                with(EACCES);
        }
    }
    return faults;
}

std::string describe(const fault& f)
{
    return std::string(call_name(f.which)) + " #" + std::to_string(f.nth) + " error " +
           std::to_string(f.error) + " count " + std::to_string(f.count);
}

void fake_platform::report(const std::string& what)
{
    misuse.push_back(what);
    if (on_misuse != nullptr) {
        on_misuse(what);
    }
}

fake_platform::open_file* fake_platform::find(file_id file, const char* what)
{
    if (file < 0 || static_cast<size_t>(file) >= handles_.size() ||
        !handles_[static_cast<size_t>(file)].open) {
        report(std::string(what) + " of file " + std::to_string(file) + ", which is not open");
        return nullptr;
    }
    return &handles_[static_cast<size_t>(file)];
}

fault* fake_platform::strike(call which, const open_file* handle, const std::string& name)
{
    if (record_crashes) {
        crashes.push_back({which, files, after_power_loss()});
    }
    calls.push_back(which);
    const std::string& named = handle != nullptr ? handle->name : name;
    const int nth = ++counts_[static_cast<int>(which)];
    int nth_named = 0;
    for (const fault& planned : faults) {
        if (!planned.name.empty() && !named.empty()) {
            nth_named = ++counts_by_name_[{which, named}];
            break;
        }
    }
    for (fault& planned : faults) {
        if (planned.which == which && !planned.struck &&
            planned.nth == (planned.name.empty()    ? nth
                            : planned.name == named ? nth_named
                                                    : -1)) {
            planned.struck = true;
            planned.position = handle != nullptr ? handle->position : 0;
            return &planned;
        }
    }
    return nullptr;
}

int fake_platform::count(call which) const
{
    return counts_[static_cast<int>(which)];
}

std::string fake_platform::resolve(const std::string& name) const
{
    const auto link = links.find(name);
    return link == links.end() ? name : link->second;
}

open_result fake_platform::open_read(const char* path)
{
    if (const fault* f = strike(call::open_read, nullptr, path); f != nullptr) {
        return {-1, f->error};
    }
    const std::string name = resolve(path);
    if (directories.count(name) != 0) {
        return {-1, EISDIR};
    }
    if (unreadable.count(name) != 0) {
        return {-1, EACCES};
    }
    if (files.count(name) == 0) {
        return {-1, ENOENT};
    }
    handles_.push_back({path, name});
    return {static_cast<file_id>(handles_.size() - 1), 0};
}

open_result fake_platform::open_handle(const std::string& path, const std::string& target,
                                       bool writable)
{
    handles_.push_back({path, target, writable});
    return {static_cast<file_id>(handles_.size() - 1), 0};
}

const fake_platform::open_file* fake_platform::find_open(const std::string& target) const
{
    for (const open_file& handle : handles_) {
        if (handle.open && handle.target == target) {
            return &handle;
        }
    }
    return nullptr;
}

open_result fake_platform::open_write(const char* path)
{
    files[resolve(path)];
    return open_handle(path, resolve(path), true);
}

replacement fake_platform::create_beside(const char* name)
{
    const fault* f = strike(call::create_beside, nullptr, name);
    if (f != nullptr) {
        return {-1, nullptr, f->error};
    }
    const std::string target = resolve(name);
    if (directories.count(target) != 0) {
        return {-1, nullptr, EISDIR};
    }
    if (read_only.count(target) != 0 || unreadable.count(target) != 0) {
        return {-1, nullptr, EACCES};
    }
    if (devices.count(target) != 0) {
        const open_result opened = open_handle(name, target, true);
        return {opened.file, nullptr, 0};
    }
    if (!folder_writable) {
        return {-1, nullptr, EACCES};
    }
    // A new name each time, never one that stands already.
    do {
        temporary_ = target + ".~" + std::to_string(++temporaries_made_);
    } while (files.count(temporary_) != 0 || directories.count(temporary_) != 0);
    files[temporary_];
    durable_[temporary_];
    temporaries_.insert(temporary_);
    const open_result opened = open_handle(temporary_, temporary_, true);
    return {opened.file, temporary_.c_str(), 0};
}

int fake_platform::commit(file_id file)
{
    open_file* handle = find(file, "commit");
    const fault* f = strike(call::commit, handle);
    if (handle == nullptr) {
        return EBADF;
    }
    if (!handle->writable) {
        report("commit of " + handle->name + ", which is open for reading");
        return EBADF;
    }
    if (f != nullptr) {
        return f->error;
    }
    durable_.erase(handle->target);
    handle->committed = true;
    return 0;
}

replace_result fake_platform::replace(const char* temporary, const char* name, bool may_replace)
{
    for (const auto& [appeared, content] : appearing) {
        files[appeared] = content;
    }
    appearing.clear();
    const fault* f = strike(call::replace, nullptr, name);
    const std::string from = temporary;
    if (temporaries_.count(from) == 0) {
        report("replace with " + from + ", which create_beside did not make");
        return {EINVAL, false};
    }
    if (const open_file* handle = find_open(from); handle != nullptr) {
        report("replace with " + from + ", which is still open");
        return {EINVAL, false};
    }
    if (durable_.count(from) != 0) {
        report("replace with " + from + " before it is committed");
    }
    const std::string target = resolve(name);
    // Only a replace that may take a name's place can lose the old file.
    if (f != nullptr && (f->count == 0 || !may_replace)) {
        return {f->error, false};
    }
    if (!may_replace && (files.count(target) != 0 || directories.count(target) != 0)) {
        key_asked_ = true;  // the question may come now
        return {EEXIST, false, true};
    }
    if (f != nullptr) {
        // The old file is removed, and then the new one cannot take its name.
        files.erase(target);
        durable_.erase(target);
        return {f->error, true};
    }
    files[target] = files[from];
    if (const auto durable = durable_.find(from); durable != durable_.end()) {
        durable_[target] = durable->second;
    } else {
        durable_.erase(target);
    }
    files.erase(from);
    durable_.erase(from);
    temporaries_.erase(from);
    return {0, false};
}

int fake_platform::remove(const char* temporary)
{
    const fault* f = strike(call::remove, nullptr, temporary);
    const std::string name = temporary;
    if (temporaries_.count(name) == 0) {
        report("remove of " + name + ", which create_beside did not make");
        return EINVAL;
    }
    if (find_open(name) != nullptr) {
        report("remove of " + name + ", which is still open");
        return EINVAL;
    }
    if (f != nullptr) {
        return f->error;
    }
    removed[name] = files[name];
    files.erase(name);
    durable_.erase(name);
    temporaries_.erase(name);
    return 0;
}

std::map<std::string, std::string> fake_platform::after_power_loss() const
{
    std::map<std::string, std::string> left = files;
    for (const auto& [name, durable] : durable_) {
        if (left.count(name) != 0) {
            left[name] = durable;
        }
    }
    return left;
}

io_result fake_platform::read(file_id file, char* buffer, size_t size)
{
    ++read_calls;
    open_file* handle = find(file, "read");
    const fault* f = strike(call::read, handle);
    if (handle == nullptr) {
        return {0, EBADF};
    }
    if (handle->writable) {
        report("read of " + handle->name + ", which is open for writing");
        return {0, EBADF};
    }
    if (handle->ended || handle->failed) {
        report("read of " + handle->name + (handle->ended ? " after its end" : " after a failure"));
        return {0, EINVAL};
    }
    if (size == 0) {
        report("read of 0 bytes");
        return {0, EINVAL};
    }
    if (f != nullptr && f->error != 0) {
        handle->failed = true;
        return {0, f->error};
    }
    const std::string& data = files[handle->target];
    size_t count = std::min(size, data.size() - std::min(handle->position, data.size()));
    if (read_chunk != 0) {
        count = std::min(count, read_chunk);
    }
    if (f != nullptr) {
        count = std::min(count, std::max<size_t>(f->count, 1));
    }
    std::memcpy(buffer, data.data() + handle->position, count);
    handle->position += count;
    handle->ended = count == 0;
    return {count, 0};
}

io_result fake_platform::write(file_id file, const char* data, size_t size)
{
    ++write_calls;
    open_file* handle = find(file, "write");
    const fault* f = strike(call::write, handle);
    if (handle == nullptr) {
        return {0, EBADF};
    }
    if (!handle->writable) {
        report("write to " + handle->name + ", which is open for reading");
        return {0, EBADF};
    }
    if (handle->failed) {
        report("write to " + handle->name + " after a failed write");
        return {0, EINVAL};
    }
    if (size == 0) {
        report("write of 0 bytes");
        return {0, EINVAL};
    }
    size_t count = std::min(size, disk_free);
    int error = count == size ? 0 : ENOSPC;
    if (f != nullptr) {
        count = std::min({count, f->count, size - 1});
        error = f->error;
    }
    std::string& content = files[handle->target];
    durable_.emplace(handle->target, content);  // what the disk holds until a commit
    handle->committed = false;
    content.resize(std::max(content.size(), handle->position));
    content.replace(handle->position, std::min(count, content.size() - handle->position), data,
                    count);
    handle->position += count;
    handle->written = handle->written || count > 0;
    handle->failed = error != 0;
    disk_free -= count;
    return {count, error};
}

int fake_platform::close(file_id file)
{
    open_file* handle = find(file, "close");
    const fault* f = strike(call::close, handle);
    if (handle == nullptr) {
        return EBADF;
    }
    handle->open = false;
    closed.push_back(handle->name);
    return f != nullptr ? f->error : 0;
}

bool fake_platform::exists(const char* name)
{
    const fault* f = strike(call::exists, nullptr, name);
    const std::string target = resolve(name);
    const bool found = f != nullptr || files.count(target) != 0 || directories.count(target) != 0 ||
                       unreadable.count(target) != 0;
    key_asked_ = found;
    return found;
}

// Nothing under a name is {false, 0}.
same_result fake_platform::is_same_file(const char* path, file_id file, const char* name)
{
    const open_file* handle = find(file, "is_same_file");
    const fault* f = strike(call::is_same_file, handle);
    if (handle == nullptr) {
        return {false, EBADF};
    }
    if (handle->name != path) {
        report(std::string("is_same_file with the path ") + path + " of another file");
    }
    if (f != nullptr) {
        return {false, f->error};
    }
    return {handle->target == resolve(name), 0};
}

same_result fake_platform::is_same_open_file(file_id one, file_id other)
{
    const open_file* first = find(one, "is_same_open_file");
    const open_file* second = find(other, "is_same_open_file");
    const fault* f = strike(call::is_same_open_file, first);
    if (first == nullptr || second == nullptr) {
        return {false, EBADF};
    }
    if (f != nullptr) {
        return {false, f->error};
    }
    return {first->target == second->target, 0};
}

open_result fake_platform::open_standard_output()
{
    if (const fault* f = strike(call::open_standard_output, nullptr); f != nullptr) {
        return {-1, f->error};
    }
    const std::string target = resolve(standard_output);
    files[target];
    return open_handle(STANDARD_OUTPUT, target, true);
}

void fake_platform::write_console(const char* text, size_t size)
{
    const fault* f = strike(call::write_console, nullptr);
    console.append(text, f != nullptr ? std::min(size, f->count) : size);
}

void fake_platform::write_error_console(const char* text, size_t size)
{
    const fault* f = strike(call::write_error_console, nullptr);
    error_console.append(text, f != nullptr ? std::min(size, f->count) : size);
}

int fake_platform::read_key(file_id input)
{
    const open_file* book = find(input, "read_key beside the input");
    const fault* f = strike(call::read_key, nullptr);
    if (!key_asked_) {
        report("read_key when nothing stands under the name asked about");
    }
    key_asked_ = false;
    // Standard input that is the book itself gives no key: the terminal
    // does, if there is one.
    const bool at_terminal =
        book != nullptr && !standard_input.empty() && book->name == standard_input;
    const std::string& source = at_terminal ? terminal_keys : keys;
    if (at_terminal && !has_terminal) {
        return KEY_END_OF_INPUT;
    }
    int& taken = at_terminal ? terminal_keys_read_ : keys_read;
    if (f != nullptr || static_cast<size_t>(taken) == source.size()) {
        ++taken;
        return KEY_END_OF_INPUT;
    }
    const auto key = static_cast<unsigned char>(source[static_cast<size_t>(taken++)]);
    if (key >= 0x20 && key < 0x7F) {
        console += static_cast<char>(key);  // the echo
    }
    return key;
}

const char* fake_platform::error_text(int error)
{
    strike(call::error_text, nullptr);
    if (error == 0) {
        report("error_text for error 0: a failure reported without its error");
    }
    error_text_ = std::strerror(error);
    return error_text_.c_str();
}

std::vector<std::string> fake_platform::open_files() const
{
    std::vector<std::string> names;
    for (const open_file& handle : handles_) {
        if (handle.open) {
            names.push_back(handle.name);
        }
    }
    return names;
}

}  // namespace morvatel
