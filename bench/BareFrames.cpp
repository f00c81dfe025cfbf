// The yardstick for the demo's idle cost: a bare SFML program that opens the
// window the demo opens, with a render texture of the same size, and shows
// that texture through a sprite at 60 frames a second, SFML's own frame
// limit doing the pacing. It draws nothing into the texture and runs no
// steps, so the demo's idle processor time over this one's is what the
// engine adds. Not a benchmark of Google Benchmark: bench/IdleCpu.sh runs
// it beside the demo and compares processor times. Runs until closed.
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Window/Event.hpp>
#include <SFML/Window/VideoMode.hpp>

int main()
{
    sf::RenderWindow window(sf::VideoMode(800, 600, 32), "Bare frames", sf::Style::Close);
    window.setFramerateLimit(60);
    sf::RenderTexture texture;
    if (!texture.create(800, 600))
        return 1;
    sf::Sprite sprite(texture.getTexture());
    while (window.isOpen()) {
        sf::Event event;
        while (window.pollEvent(event))
            if (event.type == sf::Event::Closed)
                window.close();
        texture.clear(sf::Color::Black);
        texture.display();
        window.clear(sf::Color::Black);
        window.draw(sprite);
        window.display();
    }
    return 0;
}
