// The OpenGL widget part of a play-window container: a QOpenGLWidget that keeps
// its framebuffer between frames, so that a frame repaints only what changed.
#pragma once

#include <QOpenGLWidget>

class PlayWindowOpenGL : public QOpenGLWidget {
	Q_OBJECT
public:
	explicit PlayWindowOpenGL(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~PlayWindowOpenGL() override;
};
