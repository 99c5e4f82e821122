#include "internal/lsp/server.h"

int main() { kiv::lsp::RunProgram(); }
