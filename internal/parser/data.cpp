// Data declarations: shapes, measures, actors, events and effects, and the
// type, payload and field pieces that other statements reuse.
#include "internal/parser/parser_state.h"

namespace kiv::parser {

ast::Text Parser::parseType() {
  // Type arguments nest (List<List<Text>>); read them in a loop, opening
  // one level per "<" and closing them innermost first. The text is the
  // words and angle brackets without blanks: as written, a view of the
  // source.
  TextJoin type(src, spill);
  // depth counts the "<" levels opened so far. Each level adds exactly one closing ">" in the loop
  // below.
  int depth = 0;
  for (;;) {
    TokenRef name = expectIdent("type");
    type.append(name.text, 0);
    if (!at(Kind::Less)) break;
    // At kMaxNestingDepth no further level is opened. The deeper argument is reported and skipped
    // as a whole, and the levels already open are still closed.
    if (depth >= kMaxNestingDepth) {
      reportNestingTooDeep(peek());
      skipTooDeepTypeArgument();
      break;
    }
    type.append(text(advance()), 0);
    ++depth;
  }
  // Closing runs innermost first, once per opened level. For "List<Line>", depth is 1, so one ">"
  // is expected after "Line".
  for (; depth > 0; --depth) {
    TokenRef close = expect(Kind::Greater, ">");
    // When the ">" is missing, the reported token has empty text and a literal ">" is appended
    // instead. The type text therefore always has balanced brackets.
    type.append(close.text.empty() ? std::string_view(">") : close.text, 0);
  }
  return finishText(type);
}

// Skips a type argument that would nest too deep: from its "<" over words
// and angle brackets up to and including the matching ">", stopping early at
// any other token.
void Parser::skipTooDeepTypeArgument() {
  // Called only when the current token is the "<" that crossed the limit, so the first step raises
  // balance to 1. The function returns when the matching ">" brings it back to 0.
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

// A payload is either an inline field block or a type name. For the block, the "{" is consumed
// here and parseFieldsBody reads the fields.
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
  shape.Name = name.text;
  shape.Span = keyword.pos;
  // Only the word "enum" selects alternatives, and Kind keeps that word. Every other shape is a
  // record of fields.
  if (atText("enum")) {
    shape.Kind = text(advance());
    shape.KindId = ast::ShapeKind::Enum;
    expect(Kind::LBrace, "{");
    shape.Alternatives = parseEnumAlternatives();
  } else {
    expect(Kind::LBrace, "{");
    shape.Kind = "record";
    shape.Fields = parseFieldsBody();
  }
  return shape;
}

std::vector<ast::EnumAlternative> Parser::parseEnumAlternatives() {
  Gather<ast::EnumAlternative> out = gather<ast::EnumAlternative>();
  parseBlockItems([&] {
    TokenRef name = expectIdent("enum alternative");
    ast::EnumAlternative alt;
    alt.Name = name.text;
    alt.Span = name.pos;
    if (matchText("is")) alt.PayloadType = parseType();
    out.push(std::move(alt));
  });
  return out.take();
}

// parseFields consumes the "{" itself. parseFieldsBody expects the caller to have consumed it
// already, as parsePayload and parseShape do.
std::vector<ast::Field> Parser::parseFields() {
  expect(Kind::LBrace, "{");
  return parseFieldsBody();
}

std::vector<ast::Field> Parser::parseFieldsBody() {
  Gather<ast::Field> out = gather<ast::Field>();
  parseBlockItems([&] {
    TokenRef name = expectIdent("field name");
    expect(Kind::Colon, ":");
    ast::Field field;
    field.Name = name.text;
    field.Span = name.pos;
    field.Type = parseType();
    // Modifiers end at a line end, a "}", the end of input, or an "identifier :" pair. That pair
    // starts the next field, so fields can share a line.
    while (!at(Kind::Newline) && !at(Kind::RBrace) && !atEnd() && !(at(Kind::Ident) && nextIs(Kind::Colon))) {
      const Token& t = peek();
      const ast::Text modifier = text(t);
      if (modifier == "required") {
        advance();
        field.Required = true;
      } else if (modifier == "min") {
        // The span is taken at the modifier word before it is consumed. A diagnostic on the value
        // can then still point at "min".
        field.Constraints.MinSpan = posOf(t);
        advance();
        field.Constraints.Min = expectIdent("minimum value").text;
      } else if (modifier == "max") {
        field.Constraints.MaxSpan = posOf(t);
        advance();
        field.Constraints.Max = expectIdent("maximum value").text;
      } else if (modifier == "default") {
        field.Constraints.DefaultSpan = posOf(t);
        advance();
        field.Constraints.Default = expectIdent("default value").text;
      } else {
        // An unknown modifier is reported and skipped one token at a time, so the field's
        // remaining modifiers are still read.
        errorHere(diagnostic::Kind::ParseUnknownFieldModifier);
        advance();
      }
    }
    out.push(std::move(field));
  });
  return out.take();
}

ast::MeasureDecl Parser::parseMeasure() {
  TokenRef keyword = expectText("measure");
  TokenRef name = expectIdent("measure name");
  ast::MeasureDecl measure;
  measure.Name = name.text;
  measure.Span = keyword.pos;
  return measure;
}

// The form is "actor Name is kind". KindId is derived from the kind text, which is also kept as
// written.
ast::ActorDecl Parser::parseActor() {
  TokenRef keyword = expectText("actor");
  TokenRef name = expectIdent("actor name");
  expectText("is");
  TokenRef kind = expectIdent("actor kind");
  ast::ActorDecl actor;
  actor.Name = name.text;
  actor.Kind = kind.text;
  actor.KindId = ast::actorKindOf(actor.Kind);
  actor.Span = keyword.pos;
  return actor;
}

ast::EventDecl Parser::parseEvent() {
  TokenRef keyword = expectText("event");
  TokenRef name = expectIdent("event name");
  ast::EventDecl event;
  event.Name = name.text;
  event.Span = keyword.pos;
  expectText("is");
  event.Payload = parsePayload();
  return event;
}

// An effect takes one of three forms: "is kind", a block of "kind X" statements where a later
// statement overwrites an earlier one, or, failing both, a reported missing "is".
ast::EffectDecl Parser::parseEffect() {
  TokenRef keyword = expectText("effect");
  TokenRef name = expectIdent("effect name");
  ast::EffectDecl effect;
  effect.Name = name.text;
  effect.Span = keyword.pos;
  if (matchText("is")) {
    effect.Kind = expectIdent("effect kind").text;
    effect.KindId = ast::effectKindOf(effect.Kind);
  } else if (at(Kind::LBrace)) {
    advance();
    parseBlockItems([&] {
      if (atText("kind")) {
        advance();
        effect.Kind = expectIdent("effect kind").text;
        effect.KindId = ast::effectKindOf(effect.Kind);
      } else {
        // Any other statement in the block is reported and one token skipped, so the next "kind"
        // is still found.
        errorHere(diagnostic::Kind::ParseUnexpectedStatement, {"effect statement"});
        advance();
      }
    });
  } else {
    expectText("is");
  }
  return effect;
}

}  // namespace kiv::parser
