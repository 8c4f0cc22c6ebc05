#pragma once
// Starts one of the maker's helper applications, waits for it to end on the
// calling thread and reports back through a completion handler.
//
// The program gets its arguments as a vector (no shell, nothing to quote),
// inherits none of the host's open files, and finds QT_SCALE_FACTOR=1 in its
// own environment; the host process's environment is never changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kopravel/Error.h"

namespace kopravel::platform {

using CompletionHandler = std::function<void(std::int32_t pid, std::int32_t status)>;

class LauncherProtocol {
public:
    virtual ~LauncherProtocol() = default;
    // 602 with an empty text when the program is not readable; the previous path stays.
    virtual Error set_path(const std::string& path) = 0;
    // Replaces the arguments.
    virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
    // Starts the program and waits for it; the handler gets (pid, 0) after the
    // program ended, (-1, -1) when it could not start (then 500
    // "CreateProcess failed for <command line>").
    virtual Error launch() = 0;
    virtual void set_completion_handler(const CompletionHandler& handler) = 0;
    // Always -1: the process id reaches the caller through the handler.
    virtual std::int32_t get_pid() const = 0;
};

namespace posix {

class Launcher : public LauncherProtocol {
public:
    Error set_path(const std::string& path) override;
    void set_arguments(const std::vector<std::string>& arguments) override;
    Error launch() override;
    void set_completion_handler(const CompletionHandler& handler) override { handler_ = handler; }
    std::int32_t get_pid() const override { return pid_; }

    // The command line as shown in messages: the path followed by each
    // argument as ` "argument"`.
    std::string get_command_line() const;

    // Variables added to (or replacing those of) the child's environment.
    static constexpr const char* kChildEnvironment[] = {"QT_SCALE_FACTOR=1"};

private:
    std::string path_;
    std::vector<std::string> arguments_;
    std::int32_t pid_ = -1;
    CompletionHandler handler_;
};

}  // namespace posix

namespace impl {
class Launcher : public posix::Launcher {};
}  // namespace impl

class Launcher : public LauncherProtocol {
public:
    Launcher() : impl_(std::make_unique<impl::Launcher>()) {}
    Error set_path(const std::string& path) override { return impl_->set_path(path); }
    void set_arguments(const std::vector<std::string>& arguments) override {
        impl_->set_arguments(arguments);
    }
    Error launch() override { return impl_->launch(); }
    void set_completion_handler(const CompletionHandler& handler) override {
        impl_->set_completion_handler(handler);
    }
    std::int32_t get_pid() const override { return impl_->get_pid(); }
    std::string get_command_line() const { return impl_->get_command_line(); }

private:
    std::unique_ptr<impl::Launcher> impl_;
};

}  // namespace kopravel::platform
