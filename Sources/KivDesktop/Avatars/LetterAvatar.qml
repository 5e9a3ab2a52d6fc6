import Kiv.Avatars

// The "letter" style: the agent's letter in particles.
LetterParticleAvatar { }
