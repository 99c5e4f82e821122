# End-to-end tests of the kiv-mcp program: raw frames on standard input, the
# official MCP client over stdio (skipped, with its reason, when the packages
# of tests/clients are not installed), and agreement with the kiv program.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME mcp_frames
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/mcp_frames.test.mjs)
  set_tests_properties(mcp_frames PROPERTIES
    ENVIRONMENT "KIV_MCP=$<TARGET_FILE:kiv-mcp>")

  add_test(NAME mcp_client
    COMMAND ${NODE_EXECUTABLE} --test ${PROJECT_SOURCE_DIR}/tests/clients/mcp.test.mjs)
  set_tests_properties(mcp_client PROPERTIES
    ENVIRONMENT "KIV_MCP=$<TARGET_FILE:kiv-mcp>;KIV_EXAMPLES=${PROJECT_SOURCE_DIR}/examples"
    SKIP_REGULAR_EXPRESSION "tests/clients packages are not installed")

  add_test(NAME mcp_kiv_parity
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/mcp_parity.test.mjs)
  set_tests_properties(mcp_kiv_parity PROPERTIES
    ENVIRONMENT "KIV_MCP=$<TARGET_FILE:kiv-mcp>;KIV=$<TARGET_FILE:kiv>;KIV_EXAMPLES=${PROJECT_SOURCE_DIR}/examples")
endif()
