/*
 * Compiles two shaders, links them and caches uniform locations by name. Failures come back as a
 * Failure carrying the driver's log, and the owning handles delete whatever was made up to that
 * point.
 */
#include "host/gl/GlProgram.h"

#include <vector>

namespace Tervane::Host {

namespace {

// The reported length counts the closing zero and is 0 when there is no log. At least one zero
// byte is allocated, so data() is a valid string either way.
std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.data();
}

std::string ProgramLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.data();
}

// The log is read while the handle still owns the shader; on failure the handle then deletes it.
Engine::Result<GlShaderName> Compile(std::string_view program, GLenum kind, const char* source) {
  GlShaderName shader(glCreateShader(kind));
  glShaderSource(shader.Name(), 1, &source, nullptr);
  glCompileShader(shader.Name());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.Name(), GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE)
    return Engine::Failure{"GlProgram", std::string(program) + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") +
                                            " shader does not compile: " + ShaderLog(shader.Name())};
  return shader;
}

}  // namespace

Engine::Result<GlProgram> GlProgram::Create(std::string_view name, const char* vertexSource,
                                            const char* fragmentSource) {
  auto vertex = Compile(name, GL_VERTEX_SHADER, vertexSource);
  if (!vertex) return vertex.Error();
  auto fragment = Compile(name, GL_FRAGMENT_SHADER, fragmentSource);
  if (!fragment) return fragment.Error();
  GlProgram made;
  made._program = GlProgramName(glCreateProgram());
  glAttachShader(made.Name(), vertex.Value().Name());
  glAttachShader(made.Name(), fragment.Value().Name());
  glLinkProgram(made.Name());
  GLint ok = GL_FALSE;
  glGetProgramiv(made.Name(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE)
    return Engine::Failure{"GlProgram", std::string(name) + " program does not link: " + ProgramLog(made.Name())};
  // GL keeps a deleted shader alive while it is attached. Detaching lets both go when their
  // handles end with this function.
  glDetachShader(made.Name(), vertex.Value().Name());
  glDetachShader(made.Name(), fragment.Value().Name());
  return made;
}

// A missing uniform's -1 is cached too, so GL is asked once per name. The cache stays valid
// because Create links a program only once.
GLint GlProgram::Uniform(const std::string& name) {
  auto found = _uniforms.find(name);
  if (found != _uniforms.end()) return found->second;
  const GLint location = glGetUniformLocation(Name(), name.c_str());
  _uniforms.emplace(name, location);
  return location;
}

}  // namespace Tervane::Host
