// logview/choice.h: an option whose value is one of a few names (-pager=never), each standing for
// a value of an enumeration; the first name is the default. -pager, -progress and -index are
// such options.
#ifndef HELLO_LOGVIEW_CHOICE_H_
#define HELLO_LOGVIEW_CHOICE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <hello/cmdline/options.h>

namespace logview {

template <typename Choice, std::size_t N>
class ChoiceOption : public hello::cmdline::OptionValue {
 public:
  using Names = std::array<std::pair<std::string_view, Choice>, N>;

  // `kind` names the option's values in a diagnostic ("pager choice").
  ChoiceOption(const Names& names, std::string_view kind)
      : value(names[0].second), names_(names), kind_(kind) {
    for (const auto& [name, choice] : names_) {
      if (!values_.empty()) values_.push_back('|');
      values_.append(name);
    }
  }

  hello::cmdline::ValueError set(std::string_view text) override {
    for (const auto& [name, choice] : names_) {
      if (text == name) {
        value = choice;
        return hello::cmdline::ValueError::kNone;
      }
    }
    return hello::cmdline::ValueError::kParse;
  }
  [[nodiscard]] std::string show() const override {
    for (const auto& [name, choice] : names_) {
      if (choice == value) return std::string(name);
    }
    return {};
  }
  [[nodiscard]] std::string_view kindWord() const override { return kind_; }
  [[nodiscard]] std::string_view valueWord() const override { return values_; }
  [[nodiscard]] bool isZero() const override { return value == names_[0].second; }

  Choice value;

 private:
  const Names& names_;
  std::string_view kind_;
  std::string values_;  // The names with '|' between them: "auto|never|always".
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_CHOICE_H_
