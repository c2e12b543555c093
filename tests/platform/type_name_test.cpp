/*
 * Checks that demangled type names read as the source writes them, including namespaces and
 * template arguments.
 */
#include <platform/type_name.h>

#include <gtest/gtest.h>

namespace sample {
struct Widget {};
template <typename T>
struct Box {};
}  // namespace sample

namespace {

TEST(TypeName, NamesTypesAsTheSourceWritesThem) {
  EXPECT_EQ(platform::DemangledTypeName(typeid(int)), "int");
  EXPECT_EQ(platform::DemangledTypeName(typeid(sample::Widget)), "sample::Widget");
  EXPECT_EQ(platform::DemangledTypeName(typeid(sample::Box<int>)), "sample::Box<int>");
}

}  // namespace
