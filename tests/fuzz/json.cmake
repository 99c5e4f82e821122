kiv_fuzzer(fuzz_json kiv_json nlohmann_json::nlohmann_json)
