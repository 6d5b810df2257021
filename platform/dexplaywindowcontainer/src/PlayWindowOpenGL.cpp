/*
 * Base widget whose framebuffer keeps its content between paints, allowing partial repaints.
 */
#include "DexPlayWindowContainer/PlayWindowOpenGL.h"

PlayWindowOpenGL::PlayWindowOpenGL(QWidget* parent, Qt::WindowFlags flags) : QOpenGLWidget(parent, flags) {
	setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

PlayWindowOpenGL::~PlayWindowOpenGL() {}
