// Asking the caller: the one read of an answer, and the questions several rooms put the
// same way (the arrival's questions, yes or no, the subject).
#include "config/config.hpp"
#include "console/console.hpp"
#include "core/core.hpp"
#include "screens/screens.hpp"
#include "tnc/tnc.hpp"
#include "vocabulary/vocabulary.hpp"

namespace zorvik {
namespace {

constexpr std::size_t kSubjectWidth = 40;

bool caller_gone() {
    return session.connected != 1;
}

void end_answer(AnswerEnd end) {
    if (end == AnswerEnd::cr) send_char(traffic.current_port, kCr);
    if (end == AnswerEnd::blank_line) send_blank_line();
}

void echo_answer(Echo echo) {
    switch (echo) {
        case Echo::hidden:
            break;
        case Echo::typed:
            console_print(traffic.line_buffer);
            break;
        case Echo::line:
            show_received_line();
            break;
        case Echo::spaced:
            console_print(traffic.line_buffer);
            console_print("\n");
            break;
    }
}

Answered check_timing(Timing timing) {
    if (timing == Timing::none) return Answered::given;
    if (timing == Timing::link) return caller_gone() ? Answered::gone : Answered::given;
    if (answer_in_time()) return Answered::given;
    return caller_gone() ? Answered::gone : Answered::time_up;
}

}  // namespace

Answered read_answer(Asking how) {
    traffic.line_buffer.clear();
    read_line();
    if (how.while_there && caller_gone()) return Answered::gone;
    end_answer(how.end);
    echo_answer(how.echo);
    return check_timing(how.timing);
}

void ask_line(const char* prompt, Echo echo) {
    send_yellow_prompt(prompt);
    console_print("\n");
    read_answer({.echo = echo, .end = AnswerEnd::cr});
}

bool ask_yes(int prompt) {
    for (;;) {
        send_yellow_prompt(message_text(prompt));
        const Asking yes_or_no{.echo = Echo::line, .end = AnswerEnd::cr, .timing = Timing::visit};
        if (read_answer(yes_or_no) != Answered::given) return false;
        char c = traffic.line_buffer[0];
        if (c == 'Y' || c == 'y') return true;
        if (c == 'N' || c == 'n') return false;
        show_invalid_command();
    }
}

// The subject is the answer without its line end, cut to the field.
bool ask_subject(Text<kSubjectWidth + 1>& subject) {
    send_yellow_line(208, 1);
    if (read_answer({.timing = Timing::visit}) != Answered::given) return false;
    const std::size_t n = answer_length();
    subject.assign_whole(traffic.line_buffer.c_str(), n < kSubjectWidth ? n : kSubjectWidth);
    return true;
}

void send_yellow_prompt(const char* text) {
    traffic.buff.format(ZORVIK_YELLOW "%s" ZORVIK_NORMAL, text);
    send_prompt(traffic.buff);
}

void send_yellow_line(int text, int blank_lines) {
    send_coloured_line(ZORVIK_YELLOW, message_text(text));
    for (int i = 0; i < blank_lines; ++i) send_blank_line();
}

}  // namespace zorvik
