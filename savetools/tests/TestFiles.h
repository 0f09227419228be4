#pragma once
// Small helpers for the save-tool tests: a scratch folder, byte files, and a message-box double that
// records every box and answers from a script.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MessageBox.h"

namespace cartsmith::testing {

using Bytes = std::vector<std::uint8_t>;

class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("savetools-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // Every name in the folder, so a test can see that no temporary file stayed behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes 0, 1, 2, ... wrapping at 256, from `first` on.
inline Bytes Counting(std::size_t length, std::uint8_t first = 0) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

struct BoxLog {
    std::vector<MessageBoxRequest> shown;
    std::deque<BoxAnswer> answers;  // for Yes/No boxes, in order; Yes when the script runs out
    std::vector<std::string>* events = nullptr;  // shared timeline with the panel operations

    MessageBoxFn Fn() {
        return [this](const MessageBoxRequest& request) {
            shown.push_back(request);
            if (events) events->push_back("box:" + request.text);
            if (request.buttons == BoxButtons::Ok) return BoxAnswer::Ok;
            if (answers.empty()) return BoxAnswer::Yes;
            const BoxAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : shown) texts.push_back(box.text);
        return texts;
    }
};

}  // namespace cartsmith::testing
