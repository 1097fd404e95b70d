// Compact JSON text of a tree of held values (boost::any): arrays
// (std::vector<boost::any>), objects (std::map<std::string, boost::any>,
// bytewise key order), double, int, text, json_null and bool.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <boost/any.hpp>

namespace json_builder {

// The JSON null marker.
struct json_null {};

typedef std::vector<boost::any> json_array;
typedef std::map<std::string, boost::any> json_object;

// The text of the value, doubles through number_format (one conversion for a
// double, "%18.11e" for "output.json"). A NaN or an infinity is written as
// null, so that the text stays valid JSON. A value of any other kind (also an
// empty holder) throws std::exception.
std::string toJson(boost::any value, const char *number_format);

}  // namespace json_builder
