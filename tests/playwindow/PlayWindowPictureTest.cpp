/*
 * Checks the pixels the container really paints, by grabbing its framebuffer and comparing colours
 * and regions. Each test adds panes, calls showAndWait so that a first paint has happened, and
 * then compares grabs taken before and after an operation. Two helpers reduce an area to its most
 * frequent colour or to the share of one colour, and a third cuts a horizontal band out of a pane.
 * The bands matter: one is still and can be compared exactly, while another holds a moving marker.
 */
#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"

#include <algorithm>
#include <map>
#include <string>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "PlayWindowTestUtil.h"
#include "QtTestSupport.h"

using namespace playwindowtest;

namespace {

// An upper limit for the waits on painting; the tests do not depend on how long painting really
// takes.
const int DeadlineMs = 5000;

// Counts the pixels of each colour and returns the most frequent one, with alpha forced to opaque
// so that the image format does not matter. QRect's bottom() and right() are the last row and
// column inside, hence the <= in the loops. On a tie the smaller colour value wins, as the map is
// ordered and the comparison is strict. The area must lie within the image.
QRgb dominantColour(const QImage& image, const QRect& area) {
	std::map<QRgb, int> counts;
	for (int y = area.top(); y <= area.bottom(); ++y) {
		for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
	}
	QRgb best = 0;
	int bestCount = -1;
	for (const auto& entry : counts) {
		if (entry.second > bestCount) {
			best = entry.first;
			bestCount = entry.second;
		}
	}
	return best;
}

// Returns the matching part of the area as a number from 0 to 1, ignoring alpha: 150 matching
// pixels in a 20 by 30 area give 0.25. The area must not be empty, because its size is the
// divisor.
double share(const QImage& image, const QRect& area, QRgb colour) {
	long same = 0;
	for (int y = area.top(); y <= area.bottom(); ++y) {
		for (int x = area.left(); x <= area.right(); ++x) same += (image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u);
	}
	return static_cast<double>(same) / (static_cast<double>(area.width()) * area.height());
}

// Cuts out a band of the pane at full width. Top and bottom are fractions of the pane's height:
// 0.25 and 0.5 of a pane 600 pixels high give rows 150 to 299 of that pane.
QImage region(const QImage& image, const QRectF& paneRect, qreal top, qreal bottom) {
	QRect r = paneRect.toRect();
	return image.copy(QRect(r.left(), r.top() + static_cast<int>(r.height() * top), r.width(),
		static_cast<int>(r.height() * (bottom - top))));
}

class Picture : public ::testing::Test {
protected:
	std::unique_ptr<_PlayWindowContainer_OpenGL> container = makeContainer(800, 600);

	void showAndWait() {
		container->show();
		// Without a first paint, a grab could not be told apart from a container that never draws.
		ASSERT_TRUE(waitUntil([&] { return container->paintedPaneCount() > 0; }, DeadlineMs)) << "never painted";
	}
};

TEST_F(Picture, FourPanesShowFourDistinctPictures) {
	container->addLivePlayWindowPans({camera(101), camera(102, 2), camera(103), camera(104)}, PlayPaneAddType_Append,
		PlayerWindowType_Live, true);
	showAndWait();
	QImage grab = container->grabFramebuffer();
	// One image pixel per widget pixel is needed, since pane rectangles are used directly as image
	// coordinates below.
	ASSERT_EQ(grab.size(), QSize(800, 600));
	QList<PlayWindowPane*> panes = container->getAllPlayWindow();
	ASSERT_EQ(panes.size(), 4);
	std::vector<QRgb> colours;
	for (PlayWindowPane* pane : panes) {
		QRect quadrant = pane->paneRect().toRect();
		QRgb dominant = dominantColour(grab, quadrant);
		// The pane's own colour must be the most frequent one and fill more than half of its area,
		// leaving room for the text, grid and marker drawn on top.
		EXPECT_EQ(dominant, pane->pictureColour().rgb() | 0xFF000000u) << pane->windowPaneId();
		EXPECT_GT(share(grab, quadrant, dominant), 0.5) << pane->windowPaneId();
		colours.push_back(dominant);
	}
	for (size_t i = 0; i < colours.size(); ++i) {
		// Starting at i + 1 compares each pair once: four panes give six pairs.
		for (size_t j = i + 1; j < colours.size(); ++j) EXPECT_NE(colours[i], colours[j]) << i << " " << j;
	}

	// The picture for people to look at, also through the widget grab the wall window uses.
	QString path = QDir(QStringLiteral(PLAYWINDOW_TEST_OUTPUT_DIR)).filePath(QStringLiteral("four-panes.png"));
	QPixmap widgetGrab = container->grab();
	ASSERT_EQ(widgetGrab.size(), QSize(800, 600));
	EXPECT_EQ(dominantColour(widgetGrab.toImage(), panes[0]->paneRect().toRect()), colours[0]);
	EXPECT_TRUE(widgetGrab.save(path, "PNG")) << path.toStdString();
}

TEST_F(Picture, LivePaneMovesAndStoppedPaneStaysStill) {
	QList<PlayWindowPane*> panes =
		container->addLivePlayWindowPans({camera(7)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	showAndWait();
	QRectF paneRect = panes[0]->paneRect();
	QImage first = region(container->grabFramebuffer(), paneRect, 0.70, 0.86);
	// The band holds the moving marker, so a later grab must differ at some point while the pane
	// is playing.
	EXPECT_TRUE(waitUntil([&] { return region(container->grabFramebuffer(), paneRect, 0.70, 0.86) != first; }, DeadlineMs))
		<< "the marker does not move";
	// After several frames the band still holds one marker: old places are painted over.
	runEventsFor(5 * _PlayWindowContainer_OpenGL::FrameIntervalMs);
	// Taller than the band above, so that the marker's full height fits in.
	QImage band = region(container->grabFramebuffer(), paneRect, 0.66, 0.90);
	// For a pane of 800 by 600 the radius is about 33 pixels and the disc about 3491. The limits
	// below are then roughly 2094 and 4189 white pixels, so a second full disc left behind would
	// exceed the upper one.
	const double radius = std::min(paneRect.width(), paneRect.height()) / 18;
	const double disc = 3.14159 * radius * radius;
	// Multiplying the share by the area turns it back into a number of pixels.
	double white = share(band, band.rect(), qRgb(255, 255, 255)) * band.width() * band.height();
	EXPECT_GT(white, 0.6 * disc);
	EXPECT_LT(white, 1.2 * disc) << "marker trail left behind";

	panes[0]->player()->play(false);
	runEventsFor(2 * _PlayWindowContainer_OpenGL::FrameIntervalMs);
	// Read after two frame intervals, so that a repaint caused by stopping is already counted.
	// From here on the number must stand still until playing resumes.
	unsigned long long painted = container->paintedPaneCount();
	runEventsFor(3 * _PlayWindowContainer_OpenGL::FrameIntervalMs);
	EXPECT_EQ(container->paintedPaneCount(), painted) << "a still picture is painted again";

	panes[0]->player()->play(true);
	EXPECT_TRUE(waitUntil([&] { return container->paintedPaneCount() >= painted + 3; }, DeadlineMs));
}

TEST_F(Picture, DigitalZoomShowsThePartAndStopRestoresIt) {
	QList<PlayWindowPane*> panes =
		container->addLivePlayWindowPans({camera(8)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	showAndWait();
	QRectF paneRect = panes[0]->paneRect();
	// The title band holds neither the marker nor the time.
	QImage plainFull = container->grabFramebuffer();
	// Nothing moves in this band, so grabs taken at different times can be compared for equality.
	QImage plain = region(plainFull, paneRect, 0.30, 0.48);

	auto player = panes[0]->zlPlayer();
	ASSERT_FALSE(player->startDigital(0.5f, 0xFFFFFFFFu, 0xFFFFFFFFu).error());
	QImage zoomedFull = container->grabFramebuffer();
	QImage zoomed = region(zoomedFull, paneRect, 0.30, 0.48);
	EXPECT_NE(zoomed, plain);
	// Zoomed twice about the centre, the grid line an eighth of the way in (x = 100)
	// moves out of the pane and that strip shows plain background.
	QRgb background = panes[0]->pictureColour().rgb() | 0xFF000000u;
	// Covers x from 97 to 103, around the grid line at x = 100. At double size about the centre x
	// = 400 that line goes to 400 - 2 * 300 = -200, and the strip shows what was near x = 250.
	QRect strip(97, 530, 7, 30);
	EXPECT_LT(share(plainFull, strip, background), 1.0) << "a grid line crosses the strip";
	// An exact comparison with 1.0 holds here, because equal pixel counts divide to exactly 1.
	EXPECT_EQ(share(zoomedFull, strip, background), 1.0) << "the grid line is still there";
	ASSERT_FALSE(player->setDigitalPTZZoom(0.25f, 0, 0).error());
	EXPECT_NE(region(container->grabFramebuffer(), paneRect, 0.30, 0.48), zoomed);

	ASSERT_FALSE(player->stopDigital().error());
	// Stopping must give back the same band pixel for pixel, whatever zoom was set in between.
	EXPECT_EQ(region(container->grabFramebuffer(), paneRect, 0.30, 0.48), plain);
}

TEST_F(Picture, FishEyeViewShowsTheLensAndFollowsPan) {
	QList<PlayWindowPane*> panes =
		container->addLivePlayWindowPans({camera(9)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	showAndWait();
	QRect pane = panes[0]->paneRect().toRect();
	QRgb background = panes[0]->pictureColour().rgb() | 0xFF000000u;
	// A 30 by 30 patch near the upper right corner. It shows plain background before and after the
	// fish-eye view and black while the view is on.
	QRect corner(pane.right() - 40, pane.top() + 60, 30, 30);
	ASSERT_GT(share(container->grabFramebuffer(), corner, background), 0.9);

	auto fishEye = panes[0]->zlPlayer()->getFishEyeControl();
	ASSERT_TRUE(fishEye);
	ASSERT_FALSE(fishEye->create(0.5f, 0.5f, 0.4f).error());
	QImage lens = container->grabFramebuffer();
	EXPECT_GT(share(lens, corner, qRgb(0, 0, 0)), 0.9) << "outside the lens is black";
	// Taken from the middle of the pane, where the lens picture is, to see the control call below
	// change it.
	QImage inside = region(lens, panes[0]->paneRect(), 0.30, 0.48);

	ASSERT_FALSE(fishEye->generalControl1(90).error());
	EXPECT_NE(region(container->grabFramebuffer(), panes[0]->paneRect(), 0.30, 0.48), inside);

	ASSERT_FALSE(fishEye->close().error());
	EXPECT_GT(share(container->grabFramebuffer(), corner, background), 0.9);
}

TEST_F(Picture, NamesFollowTheLanguage) {
	QList<PlayWindowPane*> panes =
		container->addLivePlayWindowPans({camera(5)}, PlayPaneAddType_Append, PlayerWindowType_Live, true);
	showAndWait();
	QImage before = region(container->grabFramebuffer(), panes[0]->paneRect(), 0.30, 0.48);
	FakeTranslator translator;
	translator.texts["PlayWindowPane|Camera %1"] = QStringLiteral("Kamera %1");
	QCoreApplication::installTranslator(&translator);
	// The title is right at once, with no events processed, so it is translated when asked for.
	// The picture follows after a repaint, hence the wait.
	EXPECT_EQ(panes[0]->title(), QStringLiteral("Kamera 5"));
	EXPECT_TRUE(waitUntil([&] { return region(container->grabFramebuffer(), panes[0]->paneRect(), 0.30, 0.48) != before; },
		DeadlineMs))
		<< "the picture keeps the old name";
	// The translator must not stay installed for the tests that run after this one.
	QCoreApplication::removeTranslator(&translator);
}

}  // namespace
