// Progress of a job on stderr, prompts answered from options, and the common
// course of a meter command.
#include "Cli.h"

#include "link/ComPort.h"
#include "link/CounterSeance.h"
#include "sessions/CommandJobs.h"

#include <atomic>
#include <iostream>

#include <unistd.h>

namespace cli {

// The line is the step text, then " [attempt/AttemptMax]" when the attempt is above 0, then "
// (overall/maximum)" when the maximum is above 0. Example: "Reading [2/5] (3/10)". Quiet
// suppresses all output, so lastLine_ is not updated either.
void CliJob::Redraw() {
    if (Quiet) return;
    std::string line = StepText();
    if (Attempt() > 0) line += " [" + std::to_string(Attempt()) + "/" + std::to_string(AttemptMax) + "]";
    if (OverallMax() > 0) line += " (" + std::to_string(Overall()) + "/" + std::to_string(OverallMax()) + ")";
    // A terminal gets one line redrawn in place; a log file or a pipe gets plain
    // lines, each state once, without carriage returns or erase sequences.
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal) {
        // "\r" returns to the start of the line and the ANSI "\033[K" erases the rest, so a
        // shorter line leaves no remnants.
        std::cerr << "\r\033[K" << line;
        drawn_ = true;
    } else if (line != lastLine_) {
        std::cerr << line << "\n";
    }
    lastLine_ = line;
    std::cerr.flush();
}

namespace {
// Set by the SIGINT handler: lock-free, so the handler may set it.
std::atomic<bool> interrupted{false};
}  // namespace

bool CliJob::Interrupted() { return interrupted.load(); }
void CliJob::Interrupt() { interrupted = true; }

// Writes a newline only if a line stands unfinished. Clearing lastLine_ lets a pipe show the same
// state again in the next job.
void CliJob::EndProgress() {
    if (drawn_) std::cerr << "\n";
    drawn_ = false;
    lastLine_.clear();
}

void CliJob::SetStepText(const std::string& text) {
    JobContext::SetStepText(text);
    Redraw();
}

void CliJob::SetAttempt(int position) {
    JobContext::SetAttempt(position);
    Redraw();
}

void CliJob::SetOverall(int position, int maximum) {
    JobContext::SetOverall(position, maximum);
    Redraw();
}

// A standing progress line is ended first so the message does not overwrite it. The next Redraw
// then starts on a fresh line.
void CliJob::Notify(const std::string& text) {
    if (drawn_) std::cerr << "\n";
    drawn_ = false;
    std::cerr << text << "\n";
}

// Nothing is read from the terminal. The first Answers entry whose key equals the caption is
// returned, and a missing one gives nullopt, as if the prompt were declined.
std::optional<std::string> CliJob::AskText(const std::string& caption, const std::string& prompt, bool secret) {
    (void)prompt;
    (void)secret;
    for (const auto& [key, value] : Answers)
        if (key == caption) return value;
    return std::nullopt;
}

// Every confirmation gets the same answer, AssumeYes, whatever is asked.
bool CliJob::Confirm(const std::string& caption, const std::string& text) {
    (void)caption;
    (void)text;
    return AssumeYes;
}

}  // namespace cli

// ---------------------------------------------------------------- meter commands

namespace cli {

int RunMeterAction(Context& ctx, TAction action, const std::function<int()>& prepare,
                   const std::function<void()>& printResult, const std::string& question) {
    // Rights are checked before the meter is looked up, so a user without rights is refused before
    // any database lookup for the meter.
    if (int rc = Authorize(ctx, action); rc != kOk) return rc;
    std::int32_t revision = 0;
    if (!commandjobs::NeedsNoMeter(action))
        if (int rc = SelectMeter(ctx, &revision); rc != kOk) return rc;
    // --yes is taken out even when there is no question, so it never counts as a leftover
    // argument.
    const bool yes = TakeFlag(ctx.Args, "--yes");
    if (prepare)
        if (int rc = prepare(); rc != kOk) return rc;
    // Whatever neither SelectMeter nor prepare took out is a usage error. The first leftover
    // argument is named.
    if (!ctx.Args.empty()) return Fail(kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!CounterSeance) return Fail(kFailed, "Сеанс связи со счетчиком не создан");
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) return Fail(kFailed, problem);
    // The port and version checks come before the question, so a refusal never asks for
    // confirmation first.
    if (!commandjobs::NeedsNoMeter(action) &&
        !commandjobs::CommandAllowed(action, CounterSeance->VersionID, revision))
        return Fail(kFailed, commandjobs::kUnsupportedCommandText);
    if (!question.empty()) {
        ctx.Job.AssumeYes = yes;
        if (!ctx.Job.Confirm("Подтверждение", question))
            return Fail(kUsage, question + "\nКоманда не выполнена: подтвердите её параметром --yes");
    }

    const TOutcome outcome = commandjobs::RunMeterCommand(action, *CounterSeance, ctx.Job);
    ctx.Job.EndProgress();
    // Cancellation is checked before failure, so Ctrl+C during a failing job exits with 3.
    if (outcome.Cancelled()) return Fail(kCancelled, commandjobs::kCancelledText);
    if (outcome.Failed()) {
        // The general failure text, with the session's error appended when there is one, goes to
        // stderr only when it differs from the message Fail prints, so the same text never appears
        // twice.
        std::string first = commandjobs::kJobFailedText;
        if (!CounterSeance->ErrorText.empty()) first += " : " + CounterSeance->ErrorText;
        const std::string message = commandjobs::CommandFailureMessage(action, *CounterSeance);
        if (message != first) std::cerr << first << "\n";
        return Fail(kFailed, message);
    }
    if (printResult)
        printResult();
    else
        std::cout << commandjobs::CommandSuccessText(action, *CounterSeance) << "\n";
    return kOk;
}

}  // namespace cli
