/*
 * Exercises the Secret Service credential store from end to end. A target with nothing stored
 * reads as an empty optional rather than an error, and removing it succeeds. Writing twice keeps
 * only the latest secret, and an empty secret is stored as such. A byte that is not valid UTF-8
 * comes back as the replacement character.
 */
#include <gtest/gtest.h>

#include "platform/linux/secret_credential_store.h"

namespace {

// Runs inside scripts/with-keyring: a private session bus and a fresh gnome-keyring.
TEST(SecretServiceStore, WritesReadsReplacesAndRemovesGenericSecrets) {
    auto store = platform::linux_desktop::make_secret_credential_store();
    const std::string target = "Brannovale/auth_token";

    auto missing = store->read(target);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(*missing) << "nothing stored is not an error";
    EXPECT_TRUE(store->remove(target)) << "removing nothing is fine";

    ASSERT_TRUE(store->write(target, "first"));
    ASSERT_TRUE(store->write(target, "second"));
    EXPECT_EQ(store->read(target).value(), std::optional<std::string>("second")) << "one secret per target";
    // A different target stays unset, so a write touches only its own target.
    EXPECT_EQ(store->read("Brannovale/other").value(), std::nullopt);

    ASSERT_TRUE(store->write(target, ""));
    EXPECT_EQ(store->read(target).value(), std::optional<std::string>(""));

    ASSERT_TRUE(store->write(target,
                             "a\xFF"
                             "b"));
    EXPECT_EQ(store->read(target).value(), std::optional<std::string>("a\xEF\xBF\xBD"
                                                                      "b"));

    ASSERT_TRUE(store->remove(target));
    EXPECT_EQ(store->read(target).value(), std::nullopt);
}

}  // namespace
