#pragma once
// A linked GLSL ES 3.00 program and its uniform locations.
//
//   auto program = GlProgram::Create("mesh", vertexSource, fragmentSource);
//   if (!program) return program.Error();          // the compiler's log is in the message
//   glUseProgram(program.Value().Name());
//   glUniform4f(program.Value().Uniform("uColor"), 1, 1, 1, 1);
//
// Needs a current context to create, use and destroy (see GlObject.h).

#include <string>
#include <string_view>
#include <unordered_map>

#include "host/gl/GlObject.h"
#include "platform/engine.h"

namespace Tervane::Host {

class GlProgram {
 public:
  GlProgram() = default;
  static Engine::Result<GlProgram> Create(std::string_view name, const char* vertexSource, const char* fragmentSource);

  GLuint Name() const { return _program.Name(); }
  // -1 for a uniform the program does not have (optimised away or misspelt); GL ignores -1.
  GLint Uniform(const std::string& name);

 private:
  GlProgramName _program;
  std::unordered_map<std::string, GLint> _uniforms;
};

}  // namespace Tervane::Host
