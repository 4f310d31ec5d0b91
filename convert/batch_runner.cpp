#include "convert/batch_runner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/tool_messages.h"
#include "convert/info_report.h"
#include "convert/picture_conversion.h"

namespace {

// A child's result through its pipe: the outcome, then three texts, each
// after its length.
void put_text(std::string& record, const std::string& text) {
    uint32_t length = uint32_t(text.size());
    record.append(reinterpret_cast<const char*>(&length), sizeof length);
    record += text;
}

bool take_text(const std::string& record, size_t& at, std::string& text) {
    uint32_t length;
    if (record.size() < at + sizeof length) return false;
    std::memcpy(&length, record.data() + at, sizeof length);
    at += sizeof length;
    if (record.size() < at + length) return false;
    text = record.substr(at, length);
    at += length;
    return true;
}

std::string encode(const Conversion& c) {
    std::string record(1, char(c.outcome));
    put_text(record, c.message);
    put_text(record, c.system_messages);
    put_text(record, c.report);
    return record;
}

// A child that ended without a whole record (a crash) failed its file.
Conversion decode(const std::string& record, const std::string& input, int status) {
    Conversion c;
    size_t at = 1;
    if (!record.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 && take_text(record, at, c.message) &&
        take_text(record, at, c.system_messages) && take_text(record, at, c.report)) {
        c.outcome = Outcome(record[0]);
        return c;
    }
    c.outcome = Outcome::failed;
    c.message = tool_format("%s: damaged (its reader stopped)", shown_name(input).c_str());
    return c;
}

void write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0) return;
        done += size_t(put);
    }
}

struct Child {
    pid_t pid;
    int fd;
    size_t index;
    std::string record;
};

class Progress {
public:
    Progress(size_t total) : total_(total), shown_(total > 1 && isatty(2)) {}
    void clear() {
        if (shown_ && drawn_) write_all(2, "\r\033[K");
        drawn_ = false;
    }
    void draw(size_t done) {
        if (!shown_) return;
        constexpr int width = 40;
        int filled = int(done * width / total_);
        std::string bar = "\r[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), ' ') + "] " +
                          std::to_string(done) + "/" + std::to_string(total_);
        write_all(2, bar);
        drawn_ = true;
    }

private:
    size_t total_;
    bool shown_;
    bool drawn_ = false;
};

class Batch {
public:
    explicit Batch(const ConvertOptions& options) : options_(options), progress_(options.files.size()) {}

    BatchCounts run() {
        const size_t total = options_.files.size();
        const size_t jobs = size_t(options_.jobs > 0 ? options_.jobs : 1);
        // Results waiting for an earlier file stay few: no file starts
        // further than this ahead of the next one to report.
        const size_t window = jobs * 4;
        while (next_report_ < total) {
            while (running_.size() < jobs && next_start_ < total && next_start_ < next_report_ + window) start(next_start_++);
            wait_for_children();
            report_ready();
        }
        progress_.clear();
        return counts_;
    }

private:
    void start(size_t index) {
        int fds[2];
        if (pipe(fds) != 0) {
            Conversion c;
            c.message = tool_format("%s: cannot start a worker", shown_name(options_.files[index]).c_str());
            ready_[index] = c;
            return;
        }
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            write_all(fds[1], encode(convert_file(options_.files[index], options_)));
            _exit(0);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            Conversion c;
            c.message = tool_format("%s: cannot start a worker", shown_name(options_.files[index]).c_str());
            ready_[index] = c;
            return;
        }
        running_.push_back({pid, fds[0], index, {}});
    }

    void wait_for_children() {
        if (running_.empty()) return;
        std::vector<pollfd> polled;
        for (const Child& child : running_) polled.push_back({child.fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0) return;
        for (size_t i = running_.size(); i-- > 0;) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Child& child = running_[i];
            char buffer[65536];
            ssize_t got = read(child.fd, buffer, sizeof buffer);
            if (got > 0) {
                child.record.append(buffer, size_t(got));
                continue;
            }
            close(child.fd);
            int status = 0;
            waitpid(child.pid, &status, 0);
            ready_[child.index] = decode(child.record, options_.files[child.index], status);
            running_.erase(running_.begin() + long(i));
        }
    }

    void report_ready() {
        for (auto at = ready_.find(next_report_); at != ready_.end(); at = ready_.find(next_report_)) {
            report(at->second);
            ready_.erase(at);
            ++next_report_;
            progress_.draw(next_report_);
        }
    }

    void report(const Conversion& c) {
        progress_.clear();
        write_all(1, c.report);
        // A damaged picture is written, and told like a failure.
        bool failed = c.outcome == Outcome::failed || c.outcome == Outcome::damaged;
        if (c.outcome == Outcome::converted) ++counts_.converted;
        else if (c.outcome == Outcome::damaged) ++counts_.damaged;
        else if (failed) ++counts_.failed;
        else ++counts_.skipped;
        // A converted file's line is a warning (a palette file missing); a
        // skipped file is named only with -v.
        if (!c.message.empty() && (c.outcome != Outcome::skipped || options_.verbose))
            write_all(2, "zpx-convert: " + c.message + "\n");
        if (failed && options_.verbose && !c.system_messages.empty()) {
            std::string lines;
            size_t from = 0;
            while (from < c.system_messages.size()) {
                size_t end = c.system_messages.find('\n', from);
                if (end == std::string::npos) end = c.system_messages.size();
                if (end > from) lines += "  " + printable(c.system_messages.substr(from, end - from)) + "\n";
                from = end + 1;
            }
            write_all(2, lines);
        }
    }

    const ConvertOptions& options_;
    Progress progress_;
    std::vector<Child> running_;
    std::map<size_t, Conversion> ready_;
    size_t next_start_ = 0;
    size_t next_report_ = 0;
    BatchCounts counts_;
};

}  // namespace

BatchCounts run_batch(const ConvertOptions& options) { return Batch(options).run(); }
