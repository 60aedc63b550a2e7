#include "testing/fake_platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morvatel {

fake_platform::open_file* fake_platform::find(file_id file)
{
    if (file < 0 || static_cast<size_t>(file) >= handles_.size() ||
        !handles_[static_cast<size_t>(file)].open) {
        ADD_FAILURE() << "file " << file << " is not open";
        return nullptr;
    }
    return &handles_[static_cast<size_t>(file)];
}

open_result fake_platform::open_read(const char* path)
{
    if (open_read_error != 0) {
        return {-1, open_read_error};
    }
    if (directories.count(path) != 0) {
        return {-1, EISDIR};
    }
    if (unreadable.count(path) != 0) {
        return {-1, EACCES};
    }
    if (files.count(path) == 0) {
        return {-1, ENOENT};
    }
    handles_.push_back({path});
    return {static_cast<file_id>(handles_.size() - 1), 0};
}

open_result fake_platform::open_write(const char* path)
{
    if (open_write_error != 0) {
        return {-1, open_write_error};
    }
    if (directories.count(path) != 0) {
        return {-1, EISDIR};
    }
    files[path];
    handles_.push_back({path});
    return {static_cast<file_id>(handles_.size() - 1), 0};
}

int fake_platform::truncate(file_id file)
{
    open_file* handle = find(file);
    if (handle == nullptr) {
        return EBADF;
    }
    if (truncate_error != 0) {
        return truncate_error;
    }
    files[handle->name].clear();
    return 0;
}

io_result fake_platform::read(file_id file, char* buffer, size_t size)
{
    open_file* handle = find(file);
    if (handle == nullptr) {
        return {0, EBADF};
    }
    EXPECT_FALSE(handle->ended) << "read after the end of " << handle->name;
    if (++read_calls == fail_read_at && read_error != 0) {
        return {0, read_error};
    }
    const std::string& data = files[handle->name];
    size_t count = std::min(size, data.size() - handle->position);
    if (read_chunk != 0) {
        count = std::min(count, read_chunk);
    }
    std::memcpy(buffer, data.data() + handle->position, count);
    handle->position += count;
    handle->ended = count == 0;
    return {count, 0};
}

io_result fake_platform::write(file_id file, const char* data, size_t size)
{
    open_file* handle = find(file);
    if (handle == nullptr) {
        return {0, EBADF};
    }
    if (++write_calls == fail_write_at && write_error != 0) {
        return {0, write_error};
    }
    const size_t count = std::min(size, disk_free);
    files[handle->name].append(data, count);
    disk_free -= count;
    return {count, count == size ? 0 : ENOSPC};
}

int fake_platform::close(file_id file)
{
    open_file* handle = find(file);
    if (handle == nullptr) {
        return EBADF;
    }
    handle->open = false;
    closed.push_back(handle->name);
    return handle->name == close_fails ? close_error : 0;
}

bool fake_platform::exists(const char* name)
{
    return files.count(name) != 0 || directories.count(name) != 0 || unreadable.count(name) != 0;
}

bool fake_platform::one_file(const std::string& one, const std::string& other) const
{
    return one == other || same_files.count({one, other}) != 0 ||
           same_files.count({other, one}) != 0;
}

same_result fake_platform::is_same_file(const char* path, file_id file, const char* name)
{
    if (find(file) == nullptr) {
        return {false, EBADF};
    }
    if (same_error != 0) {
        return {false, same_error};
    }
    return {one_file(path, name), 0};
}

same_result fake_platform::is_same_open_file(file_id one, file_id other)
{
    const open_file* first = find(one);
    const open_file* second = find(other);
    if (first == nullptr || second == nullptr) {
        return {false, EBADF};
    }
    if (same_error != 0) {
        return {false, same_error};
    }
    return {one_file(first->name, second->name), 0};
}

void fake_platform::write_console(const char* text, size_t size)
{
    console.append(text, size);
}

int fake_platform::read_key()
{
    if (static_cast<size_t>(keys_read) == keys.size()) {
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
