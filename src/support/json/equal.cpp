#include "support/json/equal.h"

#include <cstdint>
#include <string>

namespace qv::support {

bool json_equal(const Json& a, const Json& b) {
  using Kind = Json::value_t;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.get<bool>() == b.get<bool>();
    case Kind::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Kind::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Kind::number_float:
      return a.get<double>() == b.get<double>();
    case Kind::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Kind::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Kind::object: {
      // The same set of keys: a member that is null on one side and missing
      // on the other makes the objects differ. Both maps hold their keys in
      // the same order, so they are walked side by side.
      const auto& left = a.get_ref<const Json::object_t&>();
      const auto& right = b.get_ref<const Json::object_t&>();
      if (left.size() != right.size()) return false;
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !json_equal(l->second, r->second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qv::support
