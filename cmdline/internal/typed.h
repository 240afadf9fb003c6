// cmdline/internal/typed.h: what the files that define typed options share: the numeric value
// kinds and the definition of one. Floating-point options live in a file of their own, so a
// program that defines none does not link the runtime's floating-point conversions (and the
// maths library they bring).
#ifndef HELLO_CMDLINE_INTERNAL_TYPED_H_
#define HELLO_CMDLINE_INTERNAL_TYPED_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <hello/cmdline/options.h>

namespace hello::cmdline::internal {

// A cell of type T, read and shown by the functions of values.h.
template <typename T, ValueError (*kParse)(std::string_view, T&), std::string (*kShow)(T)>
class NumberValue final : public OptionValue {
 public:
  NumberValue(T initial, std::string_view kind_word, std::string_view value_word)
      : value(initial), kind_word_(kind_word), value_word_(value_word) {}
  ValueError set(std::string_view text) override { return kParse(text, value); }
  [[nodiscard]] std::string show() const override { return kShow(value); }
  [[nodiscard]] std::string_view kindWord() const override { return kind_word_; }
  [[nodiscard]] std::string_view valueWord() const override { return value_word_; }
  [[nodiscard]] bool isZero() const override { return value == T{}; }
  T value;

 private:
  std::string_view kind_word_;
  std::string_view value_word_;
};

}  // namespace hello::cmdline::internal

namespace hello::cmdline {

template <typename Kind, typename... Args>
auto& CommandOptionSet::defineTyped(std::string_view name, std::string_view usage, Args&&... args) {
  const auto it = options_.find(name);
  if (it != options_.end()) {
    // Defined twice: the first definition's cell when it is of the same kind.
    if (auto* same = dynamic_cast<Kind*>(it->second.value.get()); same != nullptr) {
      acceptName(name);
      return same->value;
    }
  }
  return defineOption(name, std::make_unique<Kind>(std::forward<Args>(args)...), usage).value;
}

}  // namespace hello::cmdline

#endif  // HELLO_CMDLINE_INTERNAL_TYPED_H_
