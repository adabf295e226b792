#pragma once
// Owning handles for OpenGL ES object names: each deletes its name when it goes away, so GL
// objects follow the RAII of their owners. The context that made a name must be current when
// its handle is destroyed (GlRenderer makes its context current before its members go).
//
//   GlObject<DeleteBuffer> buffer(NewBuffer());
//   glBindBuffer(GL_ARRAY_BUFFER, buffer.Name());

#include <utility>

#include <GLES3/gl3.h>

namespace Tervane::Host {

inline void DeleteBuffer(GLuint name) { glDeleteBuffers(1, &name); }
inline void DeleteTexture(GLuint name) { glDeleteTextures(1, &name); }
inline void DeleteVertexArray(GLuint name) { glDeleteVertexArrays(1, &name); }
inline void DeleteFramebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }
inline void DeleteRenderbuffer(GLuint name) { glDeleteRenderbuffers(1, &name); }
inline void DeleteProgram(GLuint name) { glDeleteProgram(name); }
inline void DeleteShader(GLuint name) { glDeleteShader(name); }

inline GLuint NewBuffer() { GLuint n = 0; glGenBuffers(1, &n); return n; }
inline GLuint NewTexture() { GLuint n = 0; glGenTextures(1, &n); return n; }
inline GLuint NewVertexArray() { GLuint n = 0; glGenVertexArrays(1, &n); return n; }
inline GLuint NewFramebuffer() { GLuint n = 0; glGenFramebuffers(1, &n); return n; }
inline GLuint NewRenderbuffer() { GLuint n = 0; glGenRenderbuffers(1, &n); return n; }

template <void (*Delete)(GLuint)>
class GlObject {
 public:
  GlObject() = default;
  explicit GlObject(GLuint name) : _name(name) {}
  GlObject(GlObject&& other) noexcept : _name(std::exchange(other._name, 0)) {}
  GlObject& operator=(GlObject&& other) noexcept {
    if (this != &other) {
      Reset();
      _name = std::exchange(other._name, 0);
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;
  ~GlObject() { Reset(); }

  GLuint Name() const { return _name; }
  explicit operator bool() const { return _name != 0; }
  void Reset() {
    if (_name != 0) Delete(_name);
    _name = 0;
  }

 private:
  GLuint _name = 0;
};

using GlBuffer = GlObject<DeleteBuffer>;
using GlTexture = GlObject<DeleteTexture>;
using GlVertexArray = GlObject<DeleteVertexArray>;
using GlFramebuffer = GlObject<DeleteFramebuffer>;
using GlRenderbuffer = GlObject<DeleteRenderbuffer>;
using GlProgramName = GlObject<DeleteProgram>;
using GlShaderName = GlObject<DeleteShader>;

// "GL_INVALID_OPERATION (0x502)" and the like.
inline const char* GlErrorName(GLenum error) {
  switch (error) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown GL error";
  }
}

}  // namespace Tervane::Host
