# End-to-end tests of the kiv-lsp program: raw frames on standard input with
# exit statuses, a real LSP client (vscode-jsonrpc) over stdio, and Neovim's
# built-in client (skipped, with its reason, when nvim is not installed). The client
# test is reported as skipped, with its reason, when the packages of
# tests/clients are not installed (scripts/test installs them).
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME lsp_frames
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/lsp_frames.test.mjs)
  set_tests_properties(lsp_frames PROPERTIES
    ENVIRONMENT "KIV_LSP=$<TARGET_FILE:kiv-lsp>")

  add_test(NAME lsp_client
    COMMAND ${NODE_EXECUTABLE} --test ${PROJECT_SOURCE_DIR}/tests/clients/lsp.test.mjs)
  set_tests_properties(lsp_client PROPERTIES
    ENVIRONMENT "KIV_LSP=$<TARGET_FILE:kiv-lsp>"
    SKIP_REGULAR_EXPRESSION "tests/clients packages are not installed")
else()
  add_test(NAME lsp_client COMMAND ${CMAKE_COMMAND} -E echo "node is required for the kiv-lsp client tests")
  set_tests_properties(lsp_client PROPERTIES WILL_FAIL TRUE)
endif()

add_test(NAME lsp_neovim COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/neovim/run.sh)
set_tests_properties(lsp_neovim PROPERTIES
  ENVIRONMENT "KIV_LSP=$<TARGET_FILE:kiv-lsp>"
  SKIP_REGULAR_EXPRESSION "SKIPPED: nvim is not installed"
  TIMEOUT 120)
