#include "testing/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace morvatel {

const char* call_name(call which)
{
    switch (which) {
        case call::open_read:
            return "open_read";
        case call::open_write:
            return "open_write";
        case call::truncate:
            return "truncate";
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
        case call::write_console:
            return "write_console";
        case call::read_key:
            return "read_key";
        case call::error_text:
            return "error_text";
    }
    return "?";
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

open_result fake_platform::open_write(const char* path)
{
    if (const fault* f = strike(call::open_write, nullptr, path); f != nullptr) {
        return {-1, f->error};
    }
    const std::string name = resolve(path);
    if (directories.count(name) != 0) {
        return {-1, EISDIR};
    }
    if (read_only.count(name) != 0 || unreadable.count(name) != 0) {
        return {-1, EACCES};
    }
    files[name];  // a missing file is created empty, an existing one kept
    handles_.push_back({path, name, true});
    return {static_cast<file_id>(handles_.size() - 1), 0};
}

int fake_platform::truncate(file_id file)
{
    open_file* handle = find(file, "truncate");
    const fault* f = strike(call::truncate, handle);
    if (handle == nullptr) {
        return EBADF;
    }
    if (!handle->writable) {
        report("truncate of " + handle->name + ", which is open for reading");
        return EBADF;
    }
    if (handle->written) {
        report("truncate of " + handle->name + " after a write");
        return EINVAL;
    }
    if (!handle->compared) {
        report("truncate of " + handle->name + " before it is compared with the input");
        return EINVAL;
    }
    if (f != nullptr) {
        return f->error;
    }
    files[handle->target].clear();
    handle->position = 0;
    return 0;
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
    open_file* first = find(one, "is_same_open_file");
    open_file* second = find(other, "is_same_open_file");
    const fault* f = strike(call::is_same_open_file, first);
    if (first == nullptr || second == nullptr) {
        return {false, EBADF};
    }
    if (f != nullptr && f->error != 0) {
        return {false, f->error};
    }
    const bool same = f == nullptr && first->target == second->target;
    first->compared = second->compared = !same;
    return {same, 0};
}

void fake_platform::write_console(const char* text, size_t size)
{
    const fault* f = strike(call::write_console, nullptr);
    console.append(text, f != nullptr ? std::min(size, f->count) : size);
}

int fake_platform::read_key()
{
    const fault* f = strike(call::read_key, nullptr);
    if (!key_asked_) {
        report("read_key when nothing stands under the name asked about");
    }
    key_asked_ = false;
    if (f != nullptr || static_cast<size_t>(keys_read) == keys.size()) {
        ++keys_read;
        return KEY_END_OF_INPUT;
    }
    const auto key = static_cast<unsigned char>(keys[static_cast<size_t>(keys_read++)]);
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
