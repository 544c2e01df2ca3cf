// The records the actions' tests lay out: bulletins, a known user, a mail, as stored.
#pragma once

#include <string>

namespace zorvik::test {

inline std::string field_at(std::string r, std::size_t at, const std::string& text) {
    return r.replace(at, text.size(), text);
}

// A live bulletin of JA1ABC's.
inline std::string bulletin(int number, const std::string& date, const std::string& subject) {
    std::string r(256, '\0');
    r = field_at(r, 0, "1");
    r = field_at(r, 1, std::to_string(number));
    r = field_at(r, 7, date);
    r = field_at(r, 15, "10:00:00");
    r = field_at(r, 23, "JA1ABC");
    r = field_at(r, 29, subject);
    r = field_at(r, 69, "6");
    r = field_at(r, 75, "1");
    return field_at(r, 80, "   0");
}

// The known caller JA1ABC, last seen long ago.
inline std::string known_user() {
    std::string r(256, '\0');
    r = field_at(r, 0, "1");
    r = field_at(r, 1, "1");
    r = field_at(r, 7, "24/01/01");
    r = field_at(r, 15, "JA1ABC");
    r = field_at(r, 25, "Taro");
    r = field_at(r, 55, "Tokyo");
    r = field_at(r, 105, "24/01/01");
    r = field_at(r, 113, "10:00:00");
    return field_at(r, 121, "3");
}

// A live mail from the sysop.
inline std::string mail(int number, const std::string& subject) {
    std::string r(256, '\0');
    r = field_at(r, 0, "1");
    r = field_at(r, 1, std::to_string(number));
    r = field_at(r, 4, "25/03/01");
    r = field_at(r, 12, "JA1ZRV");
    r = field_at(r, 18, subject);
    r = field_at(r, 58, "5");
    r = field_at(r, 64, "   0");
    r = field_at(r, 68, "09:00:00");
    return field_at(r, 76, "1");
}

}  // namespace zorvik::test
