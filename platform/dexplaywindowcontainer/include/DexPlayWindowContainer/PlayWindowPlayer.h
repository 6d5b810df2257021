// The player of one pane as the container runs it: whether the pane plays its
// source, and the ZLPlayer behind it (none for a pane that only names a view or
// a tour plan). Owned by its pane; GUI thread only.
#pragma once

#include <memory>

#include "ZLPlayer/ZLPlayer.h"

class PlayWindowPane;

class PlayWindowPlayer {
public:
	PlayWindowPlayer(PlayWindowPane* pane, bool canPlay, const std::shared_ptr<Zelmora::Player::ZLPlayer>& player);
	~PlayWindowPlayer();
	PlayWindowPlayer(const PlayWindowPlayer&) = delete;
	PlayWindowPlayer& operator=(const PlayWindowPlayer&) = delete;

	// start = true: show the source's stream; true when it can be shown (a camera, or
	// a published stream with a name). start = false: stop showing it; true.
	bool play(bool start);
	bool isPlaying() const { return playing; }

	std::shared_ptr<Zelmora::Player::ZLPlayer> zlPlayer() const { return player; }

private:
	PlayWindowPane* pane;
	bool canPlay;
	bool playing = false;
	std::shared_ptr<Zelmora::Player::ZLPlayer> player;
};
