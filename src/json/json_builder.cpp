/*
 * Turns a tree of held values into compact JSON text. The type held decides the branch: arrays and
 * objects call toJson again for their members and join the results with commas, while the other
 * kinds are written directly. The number format is handed down unchanged, so it governs doubles at
 * every depth. Types are compared exactly, so a float or a char pointer is not converted but ends
 * in the exception.
 */
#include "json/json_builder.h"

#include <cmath>
#include <exception>

#include <boost/format.hpp>
#include <boost/regex.hpp>

namespace json_builder {

namespace {

// Double quote, backslash and slash get a backslash; a control character is
// written as \u00XX. (A single quote needs no escape: "\'" is not JSON.)
std::string escape(const std::string &text) {
  static const boost::regex special("[\"\\\\/]");
  const std::string marked = boost::regex_replace(text, special, "\\\\$&");
  std::string escaped;
  escaped.reserve(marked.size());
  for (char c : marked) {
    // Where char is signed, the bytes of UTF-8 text above 0x7f are negative; without the cast they
    // would pass for control characters.
    if (static_cast<unsigned char>(c) < 0x20)
      escaped += (boost::format("\\u%04x") % static_cast<int>(c)).str();
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

std::string toJson(boost::any value, const char *number_format) {
  const std::type_info &kind = value.type();
  if (kind == typeid(json_array)) {
    const json_array &array = boost::any_cast<const json_array &>(value);
    std::string text;
    for (std::size_t i = 0; i < array.size(); ++i) {
      text += toJson(array[i], number_format);
      if (i + 1 < array.size()) text += ",";
    }
    return (boost::format("[%s]") % text).str();
  }
  if (kind == typeid(json_object)) {
    const json_object &object = boost::any_cast<const json_object &>(value);
    std::string text;
    std::size_t i = 0;
    for (const auto &member : object) {
      text += (boost::format("\"%s\":%s") % member.first % toJson(member.second, number_format)).str();
      if (++i < object.size()) text += ",";
    }
    return (boost::format("{%s}") % text).str();
  }
  if (kind == typeid(double)) {
    const double x = boost::any_cast<double>(value);
    if (!std::isfinite(x)) return "null";
    return (boost::format(number_format) % x).str();
  }
  if (kind == typeid(int)) return (boost::format("%d") % boost::any_cast<int>(value)).str();
  if (kind == typeid(std::string))
    return (boost::format("\"%s\"") % escape(boost::any_cast<const std::string &>(value))).str();
  if (kind == typeid(json_null)) return "null";
  if (kind == typeid(bool)) return boost::any_cast<bool>(value) ? "true" : "false";
  throw std::exception();
}

}  // namespace json_builder
