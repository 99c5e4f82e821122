# Running out of memory for real, under a limit on the address space: only in
# builds without sanitizers, whose runtimes reserve more than the limit.
if(NOT KIV_SANITIZE AND NOT KIV_TSAN AND NOT KIV_FUZZ)
  add_test(NAME out_of_memory COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/out_of_memory.sh)
  set_tests_properties(out_of_memory PROPERTIES
    ENVIRONMENT "KIV=$<TARGET_FILE:kiv>;KIV_LSP=$<TARGET_FILE:kiv-lsp>;KIV_MCP=$<TARGET_FILE:kiv-mcp>")
endif()
