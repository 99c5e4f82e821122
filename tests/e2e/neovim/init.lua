-- Attaches kiv-lsp to the .kiv buffer that Neovim was started on, asks for
-- definition, references, hover and completion through the built-in client
-- and writes the answers, one per line, to $KIV_NVIM_OUT; then quits.
-- Every wait is bounded; a failure is written out as "error: ..." and ends
-- Neovim with status 1.
local out_path = os.getenv('KIV_NVIM_OUT')
local root = os.getenv('KIV_NVIM_ROOT')
local lines = {}

local function finish(status)
  local f = io.open(out_path, 'w')
  f:write(table.concat(lines, '\n') .. '\n')
  f:close()
  vim.cmd((status == 0 and 'qall!' or 'cquit! ' .. status))
end

local function rel(uri)
  return (vim.uri_to_fname(uri):gsub('^' .. vim.pesc(root) .. '/', ''))
end

local function where(loc)
  local s, e = loc.range.start, loc.range['end']
  return string.format('%s %d:%d-%d:%d', rel(loc.uri), s.line, s.character, e.line, e.character)
end

local function run()
  local ok, err = pcall(function()
    local buf = vim.api.nvim_get_current_buf()
    local client_id = vim.lsp.start_client({
      name = 'kiv-lsp',
      cmd = { os.getenv('KIV_LSP') },
      root_dir = root,
    })
    assert(client_id, 'kiv-lsp did not start')
    vim.lsp.buf_attach_client(buf, client_id)
    assert(vim.wait(20000, function()
      local c = vim.lsp.get_client_by_id(client_id)
      return c ~= nil and c.initialized
    end, 20), 'kiv-lsp was not initialized in time')

    local function ask(method, params)
      local answers, e = vim.lsp.buf_request_sync(buf, method, params, 20000)
      assert(answers, method .. ': ' .. tostring(e))
      local answer = answers[client_id]
      assert(answer and not answer.err, method .. ': ' .. vim.inspect(answer))
      return answer.result
    end
    local uri = vim.uri_from_bufnr(buf)
    local function at(line, character)
      return { textDocument = { uri = uri }, position = { line = line, character = character } }
    end

    local def = ask('textDocument/definition', at(2, 25))
    table.insert(lines, 'definition ' .. (def and where(def[1] or def) or 'null'))
    local none = ask('textDocument/definition', at(0, 0))
    table.insert(lines, 'definition ' .. ((none == nil or none == vim.NIL) and 'null' or vim.inspect(none)))

    local params = at(2, 25)
    params.context = { includeDeclaration = true }
    for _, loc in ipairs(ask('textDocument/references', params)) do
      table.insert(lines, 'reference ' .. where(loc))
    end

    local hover = ask('textDocument/hover', at(3, 26))
    table.insert(lines, 'hover ' .. hover.contents.kind .. ' ' .. hover.contents.value:gsub('\n', '\\n'))

    local items = ask('textDocument/completion', at(3, 25))
    local labels = {}
    for _, item in ipairs(items.items or items) do
      table.insert(labels, item.label)
    end
    table.insert(lines, 'completion ' .. table.concat(labels, ' '))
  end)
  if not ok then
    table.insert(lines, 'error: ' .. tostring(err))
    finish(1)
  else
    finish(0)
  end
end

-- The file given on the command line is loaded after this configuration.
vim.api.nvim_create_autocmd('VimEnter', { once = true, callback = function() vim.schedule(run) end })
