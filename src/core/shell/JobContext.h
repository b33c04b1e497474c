#pragma once
// What a long job (a meter or programmer exchange) reports and polls while it runs.
// The desktop program implements it with the progress dialog, olmar-cli with a
// progress line on stderr and Ctrl+C, the tests with a fake. Core never opens a window.
//
// A job gets its context as an argument and binds it to the exchange object it
// drives (TJobHolder below) for as long as it runs; nothing is process-wide.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class JobContext {
public:
    JobContext() = default;
    virtual ~JobContext() = default;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;

    // The cancel flag every wait of the links polls. The progress dialog's Cancel
    // button (or Ctrl+C in olmar-cli) sets it. Atomic so that a signal handler or
    // another thread may set it; a context that forwards to another forwards these.
    virtual bool Cancelled() const { return cancelled_.load(); }
    virtual void Cancel() { cancelled_ = true; }
    void ClearCancel() { cancelled_ = false; }

    // Step text (the dialog's ShowLabel); the exchange layers append the attempt number.
    virtual void SetStepText(const std::string& text) { stepText_ = text; }
    virtual std::string StepText() const { return stepText_; }

    // Attempt bar of the current exchange, 0..AttemptMax.
    static constexpr int AttemptMax = 5;
    virtual void SetAttempt(int position) { attempt_ = position; }
    int Attempt() const { return attempt_; }

    // The lower bar with a range of its own, for transfers counted in blocks (the
    // programmer's files); the attempt bar takes its range back on the next attempt.
    // A context without that bar shows the step text only.
    virtual void SetProgress(int position, int maximum) { (void)position; (void)maximum; }

    // Overall bar of the job, set by the job itself.
    // The position is kept within 0..maximum, so no front end ever shows "(4/3)".
    virtual void SetOverall(int position, int maximum) {
        overallMax_ = maximum < 0 ? 0 : maximum;
        overall_ = position < 0 ? 0 : (position > overallMax_ ? overallMax_ : position);
    }
    int Overall() const { return overall_; }
    int OverallMax() const { return overallMax_; }

    // Lets the user interface breathe while a job waits (process events, poll signals).
    virtual void Pump() {}

    // Prompts a job may need. The desktop program shows dialogs; olmar-cli answers
    // from its options. std::nullopt / false means the user declined or cancelled.
    virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                               bool secret = false) {
        (void)caption; (void)prompt; (void)secret;
        return std::nullopt;
    }
    virtual bool Confirm(const std::string& caption, const std::string& text) {
        (void)caption; (void)text;
        return false;
    }
    // A message the job wants the user to see (status line, notes); never blocks a headless run.
    virtual void Notify(const std::string& text) { (void)text; }

private:
    std::atomic<bool> cancelled_{false};
    std::string stepText_;
    int attempt_ = 0;
    int overall_ = 0;
    int overallMax_ = 0;
};

// How a job ended: it did what was asked, it failed with a text in the user's
// language, or the user cancelled it. The one result the meter link, the meter
// sessions and the programmer give their front ends.
class TOutcome {
public:
    enum class Kind : std::uint8_t { Succeeded, Failed, Cancelled };

    static TOutcome Success() { return TOutcome(Kind::Succeeded, {}); }
    static TOutcome Failure(std::string text) { return TOutcome(Kind::Failed, std::move(text)); }
    static TOutcome CancelledByUser() { return TOutcome(Kind::Cancelled, {}); }
    // The usual end of a job step: cancelled when the job was, else success or the
    // failure with `errorText`.
    static TOutcome Of(bool ok, const JobContext& job, const std::string& errorText) {
        if (job.Cancelled()) return CancelledByUser();
        return ok ? Success() : Failure(errorText);
    }

    Kind State() const { return kind_; }
    bool Succeeded() const { return kind_ == Kind::Succeeded; }
    bool Failed() const { return kind_ == Kind::Failed; }
    bool Cancelled() const { return kind_ == Kind::Cancelled; }
    // The failure's text; empty otherwise.
    const std::string& Text() const { return text_; }

private:
    TOutcome(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// Base of the objects that run exchanges (the meter session, the programmer
// session): the job they report to while one runs, a silent context of their own
// otherwise, so that a single exchange outside a job still has somewhere to report.
class TJobHolder {
public:
    JobContext& Job() const { return job_ ? *job_ : idle_; }
    bool Cancelled() const { return Job().Cancelled(); }

    // Binds `job` to `holder` until the binding goes; bindings nest.
    class TBinding {
    public:
        TBinding(TJobHolder& holder, JobContext& job) : holder_(holder), previous_(holder.job_) { holder.job_ = &job; }
        ~TBinding() { holder_.job_ = previous_; }
        TBinding(const TBinding&) = delete;
        TBinding& operator=(const TBinding&) = delete;

    private:
        TJobHolder& holder_;
        JobContext* previous_;
    };

protected:
    TJobHolder() = default;
    ~TJobHolder() = default;

private:
    JobContext* job_ = nullptr;
    mutable JobContext idle_;
};
