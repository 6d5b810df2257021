# Sources of this area: target_sources(Plinth PRIVATE ...).
