#include "convert/batch_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/tool_messages.h"
#include "convert/info_report.h"
#include "convert/picture_conversion.h"

namespace {

bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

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
    Batch(const ConvertOptions& options, const GroupLimits& limits)
        : options_(options), limits_(limits), progress_(options.files.size()), results_(options.files.size()) {}

    BatchCounts run() {
        const size_t total = options_.files.size();
        const size_t jobs = std::min(size_t(options_.jobs > 0 ? options_.jobs : 1), total);
        if (jobs <= 1) {
            // One at a time on this thread: no worker to start.
            for (size_t i = 0; i < total; ++i) {
                Done done;
                done.c = convert_file(options_.files[i], options_, &done.writes);
                finish(std::move(done));
            }
        } else {
            // Results waiting for an earlier file stay few: no file starts
            // further than this ahead of the next one to report.
            window_ = jobs * 4;
            std::vector<std::thread> workers;
            for (size_t i = 0; i < jobs; ++i) workers.emplace_back([this] { work(); });
            report_in_order();
            for (std::thread& worker : workers) worker.join();
        }
        land();
        progress_.clear();
        return counts_;
    }

private:
    // A file's conversion, and its output's files while they wait to land.
    struct Done {
        Conversion c;
        zpx::Writer writes;
    };

    void work() {
        for (;;) {
            size_t index;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return next_start_ >= results_.size() || next_start_ < next_report_ + window_; });
                if (next_start_ >= results_.size()) return;
                index = next_start_++;
            }
            Done done;
            done.c = convert_file(options_.files[index], options_, &done.writes);
            {
                std::lock_guard lock(mutex_);
                results_[index] = std::move(done);
            }
            ready_.notify_one();
        }
    }

    void report_in_order() {
        while (next_report_ < results_.size()) {
            Done done;
            {
                std::unique_lock lock(mutex_);
                const auto arrived = [&] { return results_[next_report_].has_value(); };
                if (!group_.writes()) {
                    ready_.wait(lock, arrived);
                } else if (!ready_.wait_until(lock, group_started_ + limits_.wait, arrived)) {
                    // The outputs waiting land before the next file is done.
                    lock.unlock();
                    land();
                    continue;
                }
                done = std::move(*results_[next_report_]);
                results_[next_report_].reset();
            }
            finish(std::move(done));
            {
                std::lock_guard lock(mutex_);
                ++next_report_;
            }
            room_.notify_all();
        }
    }

    // A file's turn: its output joins the group, and its lines are reported
    // at once where nothing waits before them, else after the group lands.
    void finish(Done done) {
        const bool writes = done.writes.writes() > 0;
        if (!writes && waiting_.empty()) {
            report_turn(std::move(done.c));
            return;
        }
        if (writes && !group_.writes()) group_started_ = std::chrono::steady_clock::now();
        waiting_.push_back(Waiting{std::move(done.c), writes, reported_ + waiting_.size()});
        group_.append(std::move(done.writes));
        if (group_.files() >= limits_.files || group_.bytes() >= limits_.bytes ||
            std::chrono::steady_clock::now() - group_started_ >= limits_.wait)
            land();
    }

    // Puts the group's outputs in place, then reports the files that waited
    // for it: an output that did not land is a file that failed.
    void land() {
        std::vector<zpx::Result> landed = group_.commit();
        size_t next = 0;
        for (Waiting& w : waiting_) {
            if (w.writes && next < landed.size() && !landed[next++]) {
                const zpx::Result& r = landed[next - 1];
                w.c = Conversion{};
                w.c.message = shown_name(options_.files[w.input]) + ": " + r.reason;
                w.c.system_messages = r.system_messages;
            }
            report_turn(std::move(w.c));
        }
        waiting_.clear();
    }

    // The file's lines, its picture on standard output with -o -, and the
    // progress bar, as the file's turn comes.
    void report_turn(Conversion c) {
        progress_.clear();
        if (!c.output.empty() && !write_all(1, c.output)) {
            const std::string input = options_.files[reported_];
            c = Conversion{};
            c.message = tool_format("%s: cannot write %s (%s)", shown_name(input).c_str(), _("standard output"),
                                    std::strerror(errno));
        }
        report(c);
        ++reported_;
        progress_.draw(reported_);
    }

    void report(const Conversion& c) {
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
    const GroupLimits limits_;
    Progress progress_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a result came in
    std::condition_variable room_;   // a result was reported
    std::vector<std::optional<Done>> results_;
    // The outputs written and not yet in place, and the files whose turn
    // came since the group began, in order, each with whether its output
    // is in the group and its number among the inputs.
    struct Waiting {
        Conversion c;
        bool writes;
        size_t input;
    };
    zpx::Writer group_;
    std::vector<Waiting> waiting_;
    std::chrono::steady_clock::time_point group_started_;
    size_t window_ = 1;
    size_t next_start_ = 0;
    size_t next_report_ = 0;  // guarded by mutex_, for the workers' window
    size_t reported_ = 0;     // the reporting thread's own count
    BatchCounts counts_;
};

}  // namespace

BatchCounts run_batch(const ConvertOptions& options, const GroupLimits& limits) {
    return Batch(options, limits).run();
}
