# End-to-end tests of the kiv program: the built binary is run over the
# fixture trees in tests/e2e/kiv and its output compared byte for byte.
add_executable(kiv_cli_e2e_test ${CMAKE_CURRENT_LIST_DIR}/kiv_cli_test.cpp)
target_link_libraries(kiv_cli_e2e_test PRIVATE kiv_options GTest::gtest GTest::gtest_main)
# Built-in defaults; the environment variables KIV_BIN and KIV_SOURCE_DIR
# take precedence when set.
target_compile_definitions(kiv_cli_e2e_test PRIVATE
  KIV_E2E_DEFAULT_BIN="$<TARGET_FILE:kiv>" KIV_E2E_DEFAULT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(kiv_cli_e2e_test kiv)
# One variable only: gtest_discover_tests splits a list of several.
gtest_discover_tests(kiv_cli_e2e_test DISCOVERY_MODE PRE_TEST
  PROPERTIES ENVIRONMENT "KIV_BIN=$<TARGET_FILE:kiv>")
