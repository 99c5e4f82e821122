// Data declarations: shapes, measures, actors, events and effects, and the
// type, payload and field pieces that other statements reuse.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

std::string Parser::parseType() {
  // Type arguments nest (List<List<Text>>); read them in a loop, opening
  // one level per "<" and closing them innermost first.
  std::string out;
  int depth = 0;
  for (;;) {
    TokenRef word = expectIdent("type");
    out.append(word.text);
    if (!at(Kind::Less)) break;
    if (depth >= kMaxNestingDepth) {
      reportNestingTooDeep(peek());
      skipTooDeepTypeArgument();
      break;
    }
    advance();
    out.push_back('<');
    ++depth;
  }
  for (; depth > 0; --depth) {
    expect(Kind::Greater, ">");
    out.push_back('>');
  }
  return out;
}

// Skips a type argument that would nest too deep: from its "<" over words
// and angle brackets up to and including the matching ">", stopping early at
// any other token.
void Parser::skipTooDeepTypeArgument() {
  size_t balance = 0;
  for (;;) {
    if (at(Kind::Less)) {
      ++balance;
      advance();
    } else if (at(Kind::Greater)) {
      advance();
      if (--balance == 0) return;
    } else if (at(Kind::Ident)) {
      advance();
    } else {
      return;
    }
  }
}

ast::Payload Parser::parsePayload() {
  ast::Payload payload;
  if (at(Kind::LBrace)) {
    advance();
    payload.Fields = parseFieldsBody();
  } else {
    payload.NamedType = parseType();
  }
  return payload;
}

ast::ShapeDecl Parser::parseShape() {
  TokenRef keyword = expectText("shape");
  TokenRef name = expectIdent("shape name");
  ast::ShapeDecl shape;
  shape.Name = name.str();
  shape.Span = *keyword.span;
  if (matchText("enum")) {
    expect(Kind::LBrace, "{");
    shape.Kind = "enum";
    shape.Alternatives = parseEnumAlternatives();
  } else {
    expect(Kind::LBrace, "{");
    shape.Kind = "record";
    shape.Fields = parseFieldsBody();
  }
  return shape;
}

std::vector<ast::EnumAlternative> Parser::parseEnumAlternatives() {
  std::vector<ast::EnumAlternative> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("enum alternative");
    ast::EnumAlternative alt;
    alt.Name = name.str();
    alt.Span = *name.span;
    if (matchText("is")) alt.PayloadType = parseType();
    add(out, std::move(alt));
  });
  return out;
}

std::vector<ast::Field> Parser::parseFields() {
  expect(Kind::LBrace, "{");
  return parseFieldsBody();
}

std::vector<ast::Field> Parser::parseFieldsBody() {
  std::vector<ast::Field> out;
  parseBlockItems([&] {
    TokenRef name = expectIdent("field name");
    expect(Kind::Colon, ":");
    ast::Field field;
    field.Name = name.str();
    field.Span = *name.span;
    field.Type = parseType();
    while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd() && !(at(Kind::Ident) && nextIs(Kind::Colon))) {
      const Token& t = peek();
      if (t.Text == "required") {
        advance();
        field.Required = true;
      } else if (t.Text == "min") {
        field.Constraints.MinSpan = t.Span;
        advance();
        field.Constraints.Min = expectIdent("minimum value").str();
      } else if (t.Text == "max") {
        field.Constraints.MaxSpan = t.Span;
        advance();
        field.Constraints.Max = expectIdent("maximum value").str();
      } else if (t.Text == "default") {
        field.Constraints.DefaultSpan = t.Span;
        advance();
        field.Constraints.Default = expectIdent("default value").str();
      } else {
        errorHere("KIV_PARSE_UNKNOWN_FIELD_MODIFIER", "unknown field modifier");
        advance();
      }
    }
    add(out, std::move(field));
  });
  return out;
}

ast::MeasureDecl Parser::parseMeasure() {
  TokenRef keyword = expectText("measure");
  TokenRef name = expectIdent("measure name");
  ast::MeasureDecl measure;
  measure.Name = name.str();
  measure.Span = *keyword.span;
  return measure;
}

ast::ActorDecl Parser::parseActor() {
  TokenRef keyword = expectText("actor");
  TokenRef name = expectIdent("actor name");
  expectText("is");
  TokenRef kind = expectIdent("actor kind");
  ast::ActorDecl actor;
  actor.Name = name.str();
  actor.Kind = kind.str();
  actor.Span = *keyword.span;
  return actor;
}

ast::EventDecl Parser::parseEvent() {
  TokenRef keyword = expectText("event");
  TokenRef name = expectIdent("event name");
  ast::EventDecl event;
  event.Name = name.str();
  event.Span = *keyword.span;
  expectText("is");
  event.Payload = parsePayload();
  return event;
}

ast::EffectDecl Parser::parseEffect() {
  TokenRef keyword = expectText("effect");
  TokenRef name = expectIdent("effect name");
  ast::EffectDecl effect;
  effect.Name = name.str();
  effect.Span = *keyword.span;
  if (matchText("is")) {
    effect.Kind = expectIdent("effect kind").str();
  } else if (at(Kind::LBrace)) {
    advance();
    parseBlockItems([&] {
      if (atText("kind")) {
        advance();
        effect.Kind = expectIdent("effect kind").str();
      } else {
        errorHere("KIV_PARSE_UNEXPECTED_TOKEN", "expected effect statement");
        advance();
      }
    });
  } else {
    expectText("is");
  }
  return effect;
}

}  // namespace kiv::parser
